/*
 * Checks how a host name is matched against a pattern that a callback supplies. The tests change
 * the string behind that callback between checks, which shows that one FriendlyHosts object
 * follows the setting without being rebuilt. Malformed patterns and over-long hosts must answer
 * false.
 */
#include "client/browser/chrome/friendly_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FriendlyHostCase {
  const wchar_t* host;
  bool friendly;
};

// The rejected hosts each differ in one way from an accepted one: a suffix, a missing dot, upper
// case, a slash or a port.
TEST(FriendlyHosts, DefaultPatternMatchesWholeHostsOfTheProductDomainsOnly) {
  FriendlyHosts hosts([] { return std::wstring(FriendlyHosts::kDefaultPattern); });
  const FriendlyHostCase cases[] = {
      {L"veilpath.com", true},       {L"www.veilpath.com", true},
      {L"a.b-c_d.quorv.net", true},  {L"veilpath.com.evil.org", false},
      {L"evilveilpath.com", false},  {L"VEILPATH.com", false},
      {L"veilpath", false},          {L"", false},
      {L"www.veilpath.com/", false}, {L"veilpath.com:443", false},
  };
  for (const auto& [host, friendly] : cases) EXPECT_EQ(hosts.IsFriendly(host), friendly) << host;
}

TEST(FriendlyHosts, SettingIsReadOnEveryCheckAndAHostPastDnsLengthNeverMatches) {
  std::wstring setting = LR"(127\.0\.0\.1|([a]\.)*veilpath\.com)";
  FriendlyHosts hosts([&] { return setting; });
  EXPECT_TRUE(hosts.IsFriendly(L"127.0.0.1"));
  setting = L"localhost";
  EXPECT_FALSE(hosts.IsFriendly(L"127.0.0.1"));
  EXPECT_TRUE(hosts.IsFriendly(L"localhost"));

  setting = LR"(([a]\.)*veilpath\.com)";
  std::wstring longest;
  while (longest.size() + 2 + 12 <= FriendlyHosts::kMaxHostCharacters) longest += L"a.";
  // The 12 in the loop is the length of this ending. The result is at most one character under the
  // limit, so two more always pass it, and only length can explain the refusal.
  longest += L"veilpath.com";
  ASSERT_LE(longest.size(), FriendlyHosts::kMaxHostCharacters);
  EXPECT_TRUE(hosts.IsFriendly(longest));
  EXPECT_FALSE(hosts.IsFriendly(L"a." + longest));
}

TEST(FriendlyHosts, MalformedPatternMakesNoHostFriendlyAndIsLoggedOncePerText) {
  std::wstring setting = L"(veilpath";
  std::vector<std::string> log;
  FriendlyHosts hosts([&] { return setting; }, [&](const std::string& line) { log.push_back(line); });
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(hosts.IsFriendly(L"veilpath"));
  EXPECT_EQ(log.size(), 1u);
  setting = L"veilpath";
  EXPECT_TRUE(hosts.IsFriendly(L"veilpath"));
  // A second malformed text earns its own log line, bringing the count to 2.
  setting = L"[";
  EXPECT_FALSE(hosts.IsFriendly(L"["));
  EXPECT_EQ(log.size(), 2u);
}

TEST(FriendlyHosts, WithoutTheSettingTheBuiltInPatternIsRead) {
  EXPECT_EQ(FriendlyHosts::ReadPattern(), FriendlyHosts::kDefaultPattern);
}

}  // namespace
