/*
 * Follows two DNS policy values in a registry store of the test's own through a connection: saved
 * first, then switched on, then written back from what was saved. Saving reduces a value to off or
 * on, so what comes back is 0 or 1 and not necessarily the number found before.
 */
#include "service/engine/setup/dns_policy.h"

#include "service/engine/common/registry_helpers.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

using NetworkSetup = SetupTest;

TEST_F(NetworkSetup, PolicyValuesAreSetWhileConnectedAndPutBackAfterwards) {
  const platform::registry::Store store(Root() / "registry");
  const std::wstring smart_key = L"Software\\Policies\\Microsoft\\Windows NT\\DNSClient";
  const std::wstring parallel_key = L"SYSTEM\\CurrentControlSet\\Services\\Dnscache\\Parameters";
  // 7 is neither 0 nor 1, which shows that a non-zero number is saved as on. The other value is
  // left absent on purpose.
  ASSERT_TRUE(WriteHklmDword(parallel_key, L"DisableParallelAandAAAA", 7, store));
  environment_->debug_logging = 1;

  const auto smart = SaveDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, store);
  const auto parallel = SaveDnsPolicyValue(DnsPolicyValue::kParallelAandAAAA, store);
  EXPECT_EQ(smart, kPolicyWasOff) << "absent";
  EXPECT_EQ(parallel, kPolicyWasOn);
  SetDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, kPolicyWasOn, true, store);
  SetDnsPolicyValue(DnsPolicyValue::kParallelAandAAAA, kPolicyWasOn, true, store);
  // Starts at a number no check expects, so a read that stores nothing is noticed.
  std::uint32_t value = 9;
  ASSERT_TRUE(ReadHklmDword(smart_key, L"DisableSmartNameResolution", value, store));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(Logged(L"DisableSmartNameResolution=1"));

  // The saved states go back through the same setter, so saving has to come before the first set.
  SetDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, smart, true, store);
  SetDnsPolicyValue(DnsPolicyValue::kParallelAandAAAA, parallel, true, store);
  ASSERT_TRUE(ReadHklmDword(smart_key, L"DisableSmartNameResolution", value, store));
  EXPECT_EQ(value, 0u) << "a value absent before exists as 0 afterwards";
  ASSERT_TRUE(ReadHklmDword(parallel_key, L"DisableParallelAandAAAA", value, store));
  EXPECT_EQ(value, 1u) << "a non-zero value is written back as 1";

  // Not on Windows 7, and not while outside DNS is not blocked.
  system_->reported_version = FakeSystemInformation::Version(6, 1, 7601);
  SetDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, kPolicyWasOn, true, store);
  // The version is put back so that only the false argument can stop the next write. Both calls
  // ask for on, and the value must still be 0 after them.
  system_->reported_version = FakeSystemInformation::Version(10, 0, 19045);
  SetDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, kPolicyWasOn, false, store);
  ASSERT_TRUE(ReadHklmDword(smart_key, L"DisableSmartNameResolution", value, store));
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace Veilpath::testing
