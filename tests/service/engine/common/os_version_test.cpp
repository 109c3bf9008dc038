/*
 * Checks the version queries and the flags derived from them, mostly against a fake provider
 * installed for the length of one test. The first test installs none and so sees the default
 * provider. The others change the fake's fields between calls, which works because the queries ask
 * the provider again on each call. The last test needs no provider, since it only compares version
 * records.
 */
#include "service/engine/common/os_version.h"

#include "service/engine/common/vpn_exception.h"
#include "tests/service/engine/common/fake_system_information.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(OsVersion, LinuxDefaultLooksLikeCurrentWindows) {
  const OsVersion version = GetOsVersion();
  EXPECT_EQ(version.MajorVersion, 10u);
  EXPECT_EQ(version.MinorVersion, 0u);
  EXPECT_EQ(version.ProductType, kProductTypeWorkstation);
  const OsFlags flags = GetOsFlags();
  EXPECT_TRUE(flags.valid);
  EXPECT_FALSE(flags.IsWow64 || flags.IsXp || flags.IsVista);
  EXPECT_FALSE(CurrentSystemInformation()->OsDescription().empty());
  // A file without version information gives four zeros, not an exception.
  EXPECT_EQ(GetFileVersionParts(L"/usr/sbin/openvpn"), (FileVersion{0, 0, 0, 0}));
}

// IsXp covers both 5.1 and 5.2, while IsVista is 6.0 alone: 6.1 and 10.0 set neither. IsWow64
// comes from the provider's own answer and not from the version, so the cases mix both values.
TEST(OsVersion, FlagsFollowTheReportedVersion) {
  const struct {
    std::uint32_t major, minor;
    bool wow64, xp, vista;
  } cases[] = {{5, 1, false, true, false},
               {5, 2, true, true, false},
               {6, 0, false, false, true},
               {6, 1, true, false, false},
               {10, 0, false, false, false}};
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeSystemInformation>();
    fake->reported_version = FakeSystemInformation::Version(c.major, c.minor);
    fake->wow64 = c.wow64;
    const ScopedSystemInformation installed(fake);
    const OsFlags flags = GetOsFlags();
    EXPECT_TRUE(flags.valid);
    EXPECT_EQ(flags.IsWow64, c.wow64) << c.major << "." << c.minor;
    EXPECT_EQ(flags.IsXp, c.xp) << c.major << "." << c.minor;
    EXPECT_EQ(flags.IsVista, c.vista) << c.major << "." << c.minor;
  }
}

// The same failure reaches callers in two ways: GetOsVersion throws, while GetOsFlags does not
// throw and reports valid as false.
TEST(OsVersion, FailuresThrowOrMakeFlagsInvalid) {
  auto fake = std::make_shared<FakeSystemInformation>();
  fake->error = 87;
  const ScopedSystemInformation installed(fake);
  try {
    (void)GetOsVersion();
    ADD_FAILURE() << "no throw";
  } catch (const VpnException& failure) {
    // The fake stored 87 as last error when it had no version to give, and the exception carries
    // that number apart from its text.
    EXPECT_EQ(failure.Code, 87);
    EXPECT_EQ(failure.Message, L"GetVersionEx returned error: ");
  }
  EXPECT_FALSE(GetOsFlags().valid);
  fake->reported_version = FakeSystemInformation::Version(6, 1);
  // The version is known now, so this shows that a missing WOW64 answer alone is enough to make
  // the flags invalid.
  fake->wow64.reset();
  EXPECT_FALSE(GetOsFlags().valid);
}

TEST(OsVersion, RealVersionQueryFillsTheRecord) {
  auto fake = std::make_shared<FakeSystemInformation>();
  fake->real_version = FakeSystemInformation::Version(6, 1, 7601);
  const ScopedSystemInformation installed(fake);
  // The function returned here reports by status and does not throw: 0 on success, other values
  // for a null record or a provider without an answer.
  const RtlGetVersionFunction query = GetRtlGetVersion();
  OsVersion version;
  EXPECT_EQ(query(&version), 0);
  EXPECT_EQ(version.BuildNumber, 7601u);
  EXPECT_EQ(query(nullptr), kStatusInvalidParameter);
  // The function obtained earlier sees this change, because it asks the provider when it is
  // called.
  fake->real_version.reset();
  EXPECT_EQ(query(&version), kStatusUnsuccessful);
}

TEST(OsVersion, FileVersionsComeFromTheProvider) {
  auto fake = std::make_shared<FakeSystemInformation>();
  fake->file_versions["/opt/veilpath/Ncsi.dll"] = {6, 1, 7601, 22676};
  const ScopedSystemInformation installed(fake);
  EXPECT_EQ(GetFileVersionParts(L"/opt/veilpath/Ncsi.dll"), (FileVersion{6, 1, 7601, 22676}));
  EXPECT_EQ(GetFileVersionParts(L"/opt/veilpath/other.dll"), (FileVersion{0, 0, 0, 0}));
}

TEST(OsVersion, CompareVersionsIsNotHigherThan) {
  const struct {
    FileVersion a, b;
    bool expected;
  } cases[] = {
      {{6, 1, 7601, 22676}, {6, 1, 7601, 22676}, true},
      {{6, 1, 7601, 22137}, {6, 1, 7601, 22676}, true},
      {{6, 1, 7601, 22677}, {6, 1, 7601, 22676}, false},
      {{6, 2, 0, 0}, {6, 1, 9999, 9999}, false},
      {{5, 65535, 0, 0}, {6, 0, 0, 0}, true},
      {{6, 1, 7602, 0}, {6, 1, 7601, 65535}, false},
      // Unsigned halves: a high bit set is the highest version, never a negative one.
      {{0x8000, 0, 0, 0}, {0x7FFF, 0xFFFF, 0, 0}, false},
      {{6, 1, 0x8000, 0}, {6, 1, 1, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.expected);
}

}  // namespace
}  // namespace Veilpath::testing
