/*
 * Runs ResolvConfDns against a resolv.conf in a temporary folder, so the machine's own resolver
 * file stays out of it. The fixture writes the same starting text before each of its tests, and
 * the checks then compare two files on disk: the resolver file and the copy kept at saved_file().
 * SetServers and Restore work for a named link, while RecoverAfterCrash takes no link and has to
 * decide from the files alone. The parser ResolvConfNameServers is tested on plain text without
 * the fixture.
 */
#include "platform/net/resolv_conf_dns.h"

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace platform::net {
namespace {

using Veilpath::testing::ReadText;
using Veilpath::testing::WriteText;

// Has a comment and a search line besides the server, so a restore that rebuilt only the
// nameserver lines would fail the comparisons.
constexpr const char* kOriginal = "# from the network\nnameserver 192.0.2.53\nsearch example.net\n";

class ResolvConfDnsTest : public ::testing::Test {
 protected:
  ResolvConfDnsTest() { WriteText(file_, kOriginal); }

  Veilpath::testing::TempFolder folder_;
  // Members are built in declaration order: the folder must exist before this path is formed, and
  // the path before dns_ takes it.
  std::filesystem::path file_ = folder_.path() / "resolv.conf";
  ResolvConfDns dns_{file_};
};

TEST_F(ResolvConfDnsTest, SetWritesOnlyOurServersAndRestoreBringsBackTheExactPreviousFile) {
  // The calls return an error code, which converts to true on failure, so ASSERT_FALSE demands
  // success here and below.
  ASSERT_FALSE(dns_.SetServers("Veilpath", {"10.8.0.1", "fd00::1"}));
  EXPECT_EQ(ReadText(file_), "# Veilpath name servers for link Veilpath\nnameserver 10.8.0.1\nnameserver fd00::1\n");
  EXPECT_EQ(ReadText(dns_.saved_file()), kOriginal);
  std::vector<std::string> servers;
  ASSERT_FALSE(dns_.Servers("Veilpath", servers));
  EXPECT_EQ(servers, (std::vector<std::string>{"10.8.0.1", "fd00::1"}));
  // The vector still holds the two addresses of the call before, so this also shows that old
  // contents are cleared for a link the file was not written for.
  ASSERT_FALSE(dns_.Servers("eth0", servers));
  EXPECT_TRUE(servers.empty());

  // A second change keeps the file of before the first one.
  ASSERT_FALSE(dns_.SetServers("Veilpath", {"10.8.0.2"}));
  EXPECT_EQ(ReadText(dns_.saved_file()), kOriginal);

  // Another link's restore leaves our servers in place.
  ASSERT_FALSE(dns_.Restore("eth0"));
  EXPECT_NE(ReadText(file_), kOriginal);

  ASSERT_FALSE(dns_.Restore("Veilpath"));
  EXPECT_EQ(ReadText(file_), kOriginal);
  EXPECT_FALSE(std::filesystem::exists(dns_.saved_file()));
  // The saved copy is gone by now; a repeated restore must succeed and leave the file alone.
  ASSERT_FALSE(dns_.Restore("Veilpath"));
  EXPECT_EQ(ReadText(file_), kOriginal);
}

TEST_F(ResolvConfDnsTest, TheNextStartRestoresWhatACrashedProcessLeftSetAndDropsItsHalfWrittenFiles) {
  ASSERT_FALSE(dns_.SetServers("Veilpath", {"10.8.0.1"}));
  // Writes killed before their rename; a file of another program that only looks alike stays.
  const std::vector<std::string> leftovers = {".resolv.conf.tmp-0123456789abcdef",
                                              ".resolv.conf.veilpath-saved.tmp-fedcba9876543210"};
  for (const auto& name : leftovers) WriteText(folder_.path() / name, "half");
  // The leftovers end in sixteen hex digits after ".tmp-"; "mine" does not, and that difference
  // decides what recovery may delete.
  WriteText(folder_.path() / ".resolv.conf.tmp-mine", "kept");
  // A new process, a new object: only the files tell what happened, and the
  // link the servers were set for is long gone.
  ResolvConfDns after_restart(file_);
  ASSERT_FALSE(after_restart.RecoverAfterCrash());
  EXPECT_EQ(ReadText(file_), kOriginal);
  EXPECT_FALSE(std::filesystem::exists(dns_.saved_file()));
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(folder_.path() / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / ".resolv.conf.tmp-mine"));
}

TEST_F(ResolvConfDnsTest, AFileAnotherProgramWroteMeanwhileIsKeptAndTheStaleCopyDropped) {
  ASSERT_FALSE(dns_.SetServers("Veilpath", {"10.8.0.1"}));
  WriteText(file_, "nameserver 198.51.100.1\n");  // say, a DHCP client
  // The file no longer holds what SetServers wrote, so Restore reports success but must not put
  // kOriginal over the newer text.
  ASSERT_FALSE(dns_.Restore("Veilpath"));
  EXPECT_EQ(ReadText(file_), "nameserver 198.51.100.1\n");
  EXPECT_FALSE(std::filesystem::exists(dns_.saved_file()));

  // A crash between saving the copy and writing ours leaves the old file: recovery keeps it.
  WriteText(dns_.saved_file(), "stale\n");
  ASSERT_FALSE(dns_.RecoverAfterCrash());
  EXPECT_EQ(ReadText(file_), "nameserver 198.51.100.1\n");
  EXPECT_FALSE(std::filesystem::exists(dns_.saved_file()));
}

TEST_F(ResolvConfDnsTest, AnythingButAddressesAndLinkNamesIsRefusedAndChangesNothing) {
  // The first row hides a second nameserver line behind a line break. Link names are checked as
  // well because the name is written into the file's header line.
  const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
      {"Veilpath", {"10.8.0.1\nnameserver 203.0.113.66"}},
      {"Veilpath", {"dns.example.net"}},
      {"Veilpath", {""}},
      {"Veilpath", {}},
      {"../etc", {"10.8.0.1"}},
      {"a link", {"10.8.0.1"}},
      {"", {"10.8.0.1"}},
  };
  for (const auto& [link, servers] : refused) {
    EXPECT_EQ(dns_.SetServers(link, servers), std::errc::invalid_argument) << link;
  }
  EXPECT_EQ(ReadText(file_), kOriginal);
  EXPECT_FALSE(std::filesystem::exists(dns_.saved_file()));
}

TEST(ResolvConfNameServers, GivesOnlyAddressesOfNameserverLines) {
  using std::string_literals::operator""s;
  const std::string text =
      "# comment\nsearch example.org\nnameserver 192.0.2.53\nnameserver fe80::1%eth0\n"
      "nameserver not-an-address\n  nameserver   2001:db8::53  \noptions edns0\n"
      "nameserver 10.0.0.1\0.2\nnameserver 10.8.0.1;reboot\nnameserver\nnameserver 198.51.100.7 extra\n"s;
  const auto servers = ResolvConfNameServers(text);
  ASSERT_EQ(servers.size(), 4u);
  EXPECT_EQ(servers[0], IpAddress::V4(192, 0, 2, 53));
  EXPECT_EQ(IpAddressText(servers[1]), "fe80::1");
  EXPECT_EQ(IpAddressText(servers[2]), "2001:db8::53");
  EXPECT_EQ(servers[3], IpAddress::V4(198, 51, 100, 7));
}

TEST_F(ResolvConfDnsTest, ServersOfOurFileAreOnlyAddresses) {
  // The header line marks the file as written for this link; without it Servers would have no
  // reason to report the first address.
  WriteText(file_, "# Veilpath name servers for link Veilpath\nnameserver 10.8.0.1\nnameserver evil\x1b[2J\n");
  std::vector<std::string> servers;
  ASSERT_FALSE(dns_.Servers("Veilpath", servers));
  EXPECT_EQ(servers, std::vector<std::string>{"10.8.0.1"});
}

TEST_F(ResolvConfDnsTest, AResolverFileThatIsASymbolicLinkIsLeftToItsOwner) {
  const auto target = folder_.path() / "managed-elsewhere.conf";
  WriteText(target, kOriginal);
  // The fixture has already put a regular file here, and create_symlink fails when the name is
  // taken.
  std::filesystem::remove(file_);
  std::filesystem::create_symlink(target, file_);
  EXPECT_EQ(dns_.SetServers("Veilpath", {"10.8.0.1"}).value(), EACCES);
  EXPECT_EQ(ReadText(target), kOriginal);
  // Renaming a new file over the path would replace the link itself and leave the target
  // untouched, so both are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
}

}  // namespace
}  // namespace platform::net
