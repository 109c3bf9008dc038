/*
 * Checks which DNS backend is chosen, where its settings come from, and what the backends and
 * their scoped owner do. The resolvectl backend runs a shell script from a temporary folder, and
 * the script's log of arguments shows which commands were run and in what order. The choice is
 * read off the returned object's type by a dynamic cast. Calls that can fail return an error that
 * tests true on failure, so ASSERT_FALSE demands success.
 */
#include "platform/net/dns_settings.h"
#include "platform/net/resolv_conf_dns.h"
#include "platform/net/resolved_dns.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/recording_dns.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace platform::net {
namespace {

using Veilpath::testing::ReadText;
using Veilpath::testing::WriteText;

using Veilpath::testing::TempFolder;

// A resolvectl that records its arguments, one run per line, and answers a
// query of a link's servers with the real one's line for the link, after a
// note on its error output and another link's line.
std::filesystem::path FakeResolvectl(const std::filesystem::path& folder) {
  const auto program = folder / "resolvectl";
  // The stream is a temporary, closed at the end of this statement, so the script is complete
  // before it is run. The 6.6.6.x addresses are decoys: they show up if error output is parsed, or
  // if "xVeilpath" is taken for "Veilpath". The last test sets the exit status, so a run fails
  // when its second argument is "broken".
  std::ofstream(program) << "#!/bin/sh\n"
                            "echo \"$*\" >> '"
                         << (folder / "runs").string()
                         << "'\n"
                            "if [ \"$1\" = dns ] && [ $# -eq 2 ]; then\n"
                            "  echo \"Note: ($2): 6.6.6.6\" >&2; echo \"Link 9 (x$2): 6.6.6.7\"\n"
                            "  echo \"Link 7 ($2): 10.8.0.1 fd00::1\"\n"
                            "fi\n"
                            "[ \"$2\" != broken ]\n";
  ::chmod(program.c_str(), 0755);
  return program;
}

TEST(ResolvedDns, SetsServersAndCatchAllDomainRevertsAndReadsBackThroughItsTool) {
  TempFolder folder;
  ResolvedDns dns(FakeResolvectl(folder.path()));
  ASSERT_FALSE(dns.SetServers("Veilpath", {"10.8.0.1", "fd00::1"}));
  std::vector<std::string> servers;
  ASSERT_FALSE(dns.Servers("Veilpath", servers));
  EXPECT_EQ(servers, (std::vector<std::string>{"10.8.0.1", "fd00::1"}));
  ASSERT_FALSE(dns.Restore("Veilpath"));
  EXPECT_TRUE(dns.SetServers("broken", {"10.8.0.1"})) << "a failing tool is an error";
  // Refused before the tool runs: nothing reaches its command line.
  EXPECT_EQ(dns.SetServers("Veilpath", {"-h"}), std::errc::invalid_argument);
  // A link name that starts with a dash would be read by the tool as an option, so it is refused
  // just like the server "-h".
  EXPECT_EQ(dns.Restore("--help"), std::errc::invalid_argument);
  // SetServers makes two runs, and "~." sends lookups for all domains to this link. For "broken"
  // only the first run is logged: after a failure the domain is not set.
  EXPECT_EQ(ReadText(folder.path() / "runs"),
            "dns Veilpath 10.8.0.1 fd00::1\n"
            "domain Veilpath ~.\n"
            "dns Veilpath\n"
            "revert Veilpath\n"
            "dns broken 10.8.0.1\n");
}

TEST(DnsSettings, APrivateResolverFileWinsThenSystemdResolvedWhereItRunsElseTheSystemFile) {
  TempFolder folder;
  DnsSettings settings;
  settings.resolved_run_folder = folder.path() / "resolve";
  settings.resolvectl = FakeResolvectl(folder.path());

  // No file is created at this path; naming it in the settings is enough to win.
  settings.resolv_conf = folder.path() / "resolv.conf";
  const auto managed = std::dynamic_pointer_cast<ResolvConfDns>(ChooseDnsBackend(settings));
  ASSERT_NE(managed, nullptr);
  EXPECT_EQ(managed->file(), settings.resolv_conf);

  // With no file named and the run folder not yet created, the choice falls through to the system
  // file.
  settings.resolv_conf.clear();
  const auto fallback = std::dynamic_pointer_cast<ResolvConfDns>(ChooseDnsBackend(settings));
  ASSERT_NE(fallback, nullptr) << "resolved is not running";
  EXPECT_EQ(fallback->file(), "/etc/resolv.conf");

  // The existence of the run folder is what counts as resolved running; nothing else changes
  // before the next choice.
  std::filesystem::create_directory(settings.resolved_run_folder);
  EXPECT_NE(std::dynamic_pointer_cast<ResolvedDns>(ChooseDnsBackend(settings)), nullptr);
  // The run folder is still there, but without its tool the resolved backend cannot work, so the
  // file backend is chosen again.
  settings.resolvectl = folder.path() / "missing";
  EXPECT_NE(std::dynamic_pointer_cast<ResolvConfDns>(ChooseDnsBackend(settings)), nullptr);
}

TEST(DnsSettings, TheResolverFileComesFromTheSettingsStoreAndMustBeAbsolute) {
  TempFolder folder;
  const registry::Store store(folder.path() / "registry");
  EXPECT_TRUE(LoadDnsSettings(store, registry::kProductKey).resolv_conf.empty());
  ASSERT_FALSE(store.SetText(registry::kProductKey, kResolvConfPathSetting, L"/tmp/private/resolv.conf"));
  EXPECT_EQ(LoadDnsSettings(store, registry::kProductKey).resolv_conf, "/tmp/private/resolv.conf");
  // A relative path is treated as if nothing were set, so the result is empty and not the earlier
  // value.
  ASSERT_FALSE(store.SetText(registry::kProductKey, kResolvConfPathSetting, L"resolv.conf"));
  EXPECT_TRUE(LoadDnsSettings(store, registry::kProductKey).resolv_conf.empty());
}

TEST(DnsSettings, UnderAPrivateRootTheRootsOwnResolverFileUnlessTheStoreNamesOne) {
  TempFolder folder;
  // Has to outlive the loads below, as the default path is built from this variable: a root of /r
  // gives /r/etc/resolv.conf.
  const Veilpath::testing::ScopedEnvironmentVariable root("VEILPATH_ROOT", folder.path().string());
  const registry::Store store(folder.path() / "registry");
  EXPECT_EQ(LoadDnsSettings(store, registry::kProductKey).resolv_conf, folder.path() / "etc/resolv.conf");
  ASSERT_FALSE(store.SetText(registry::kProductKey, kResolvConfPathSetting, L"/tmp/private/resolv.conf"));
  EXPECT_EQ(LoadDnsSettings(store, registry::kProductKey).resolv_conf, "/tmp/private/resolv.conf");
}

TEST(ScopedDns, RestoresOnceWhenItsLastOwnerEndsAndNeverAfterAFailedSet) {
  const auto dns = std::make_shared<Veilpath::testing::RecordingDns>();
  {
    ScopedDns failed;
    // The empty server list makes the recording backend fail. The failed object then owns nothing,
    // so its end adds no restore to the calls.
    EXPECT_TRUE(ScopedDns::Set(dns, "Veilpath", {}, failed));
    ScopedDns first;
    ASSERT_FALSE(ScopedDns::Set(dns, "Veilpath", {"10.8.0.1"}, first));
    // Ownership passes to moved and first is left with nothing to undo: three objects end with
    // this block, but only one restore follows.
    ScopedDns moved(std::move(first));
    EXPECT_EQ(dns->calls, std::vector<std::string>{"set Veilpath 10.8.0.1"});
  }
  EXPECT_EQ(dns->calls, (std::vector<std::string>{"set Veilpath 10.8.0.1", "restore Veilpath"}));
}

}  // namespace
}  // namespace platform::net
