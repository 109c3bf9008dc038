/*
 * Exercises tun devices, routes, resolver files and address notices against the real kernel,
 * inside a network namespace made for each test. Where the namespace cannot be made, the test is
 * skipped with the reason. The first test takes one adapter through its whole life, and its steps
 * depend on their order: the route and the DNS servers are set while the link is up, and disabling
 * the adapter must undo both. Links are looked up afresh through Link after each change, not
 * remembered.
 */
#include "kzr/ip/adapter_enumerator.h"
#include "platform/net/adapter_state.h"
#include "platform/net/address_changes.h"
#include "platform/net/ipv6_route.h"
#include "platform/net/link.h"
#include "platform/net/resolv_conf_dns.h"
#include "platform/net/tun_device.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <vector>

namespace platform::net {
namespace {

using Veilpath::testing::ReadText;
using Veilpath::testing::WriteText;

using Veilpath::testing::NetworkNamespace;
using Veilpath::testing::TempFolder;

constexpr const char* kDescription = "quorv! Veilpath TAP Adapter v3";
constexpr const char* kOriginal = "nameserver 192.0.2.53\n";

// Reads the link list anew on each call. An empty result stands for a failed listing as well as
// for a name that is not there.
std::optional<LinkState> Link(const std::string& name) {
  std::vector<LinkState> links;
  if (ListLinks(links)) return std::nullopt;
  for (auto& link : links) {
    if (link.name == name) return link;
  }
  return std::nullopt;
}

// A null result tells the caller to skip, with why_not as the reason.
std::unique_ptr<NetworkNamespace> MakeNamespace(std::string& why_not) {
  why_not = Veilpath::testing::TunTestsUnavailable();
  return why_not.empty() ? NetworkNamespace::Create(why_not) : nullptr;
}

TEST(NamespaceNet, TunDeviceLivesFromCreationToRemovalThroughRenameUpRouteDnsAndDown) {
  std::string why_not;
  const auto space = MakeNamespace(why_not);
  if (!space) GTEST_SKIP() << why_not;
  TempFolder folder;
  const auto resolv_conf = folder.path() / "resolv.conf";
  std::ofstream(resolv_conf) << kOriginal;

  // An ASSERT that fails in here leaves only this lambda, not the whole test.
  space->Run([&] {
    std::string name;
    ASSERT_FALSE(CreatePersistentTun(kTunNamePattern, name));
    // The kernel numbers from the pattern, and the new namespace holds no such device yet, so the
    // first one gets 0.
    EXPECT_EQ(name, "vptun0");
    ASSERT_FALSE(SetLinkAlias(name, kDescription));
    std::vector<LinkState> found;
    ASSERT_FALSE(FindLinksByAlias(kDescription, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "vptun0");
    EXPECT_FALSE(found[0].up) << "a new adapter starts down";

    ASSERT_FALSE(RenameLink("vptun0", "Veilpath"));
    EXPECT_FALSE(Link("vptun0"));
    ASSERT_TRUE(Link("Veilpath"));
    // The alias stays with the link through the rename, which is why the adapter can still be
    // found by its description.
    EXPECT_EQ(Link("Veilpath")->alias, kDescription);

    // The same backend sets the servers further down and is handed to the call that disables the
    // adapter, which has to put the file back.
    ResolvConfDns dns(resolv_conf);
    EXPECT_EQ(SetAdapterState(kDescription, true, dns), AdapterChange::kChanged);
    // Asking for the state the link already has succeeds but is told apart from a real change.
    EXPECT_EQ(SetAdapterState(kDescription, true, dns), AdapterChange::kUnchanged);
    EXPECT_TRUE(Link("Veilpath")->up);
    // Differs from the real description only in its last character, so the whole text has to
    // match.
    EXPECT_EQ(SetAdapterState("quorv! Veilpath TAP Adapter v2", false, dns), AdapterChange::kNotFound);

    // The link must be up by now, as the kernel refuses an IPv6 route through one that is down.
    auto route = ParseIpv6Prefix("2000::/3");
    ASSERT_TRUE(route);
    route->next_hop = ParseIpv6Address("fe80::8");
    route->link = "Veilpath";
    ASSERT_FALSE(AddIpv6Route(*route));
    // Adding the same route twice is the check here: the kernel answers EEXIST only if the first
    // one is present.
    EXPECT_EQ(AddIpv6Route(*route).value(), EEXIST) << "the route is in the table";

    ASSERT_FALSE(dns.SetServers("Veilpath", {"10.8.0.1"}));
    ip::adapter_enumerator adapters(resolv_conf);
    ASSERT_EQ(adapters.find_first(), 0u);
    bool server_seen = false;
    // The loop ends at the first nonzero return, which is how the enumerator says that no adapter
    // is left.
    for (ip::adapter adapter; adapters.fill_adapter(adapter) == 0;) {
      if (adapter.friendly_name != L"Veilpath") continue;
      for (const auto& server : adapter.dns_servers) server_seen |= server == ip::address::V4(10, 8, 0, 1);
    }
    EXPECT_TRUE(server_seen);

    // Disabling ends everything set on the adapter.
    EXPECT_EQ(SetAdapterState(kDescription, false, dns), AdapterChange::kChanged);
    EXPECT_FALSE(Link("Veilpath")->up);
    // The file has to match its first content exactly, so the added server leaves no trace.
    EXPECT_EQ(ReadText(resolv_conf), kOriginal);
    EXPECT_EQ(DeleteIpv6Route(*route).value(), ESRCH) << "the route went with the link";

    ASSERT_FALSE(RemovePersistentTun("Veilpath"));
    EXPECT_FALSE(Link("Veilpath"));
    // The device is gone, so a second removal reports ENODEV instead of passing silently.
    EXPECT_EQ(RemovePersistentTun("Veilpath").value(), ENODEV);
  });
}

TEST(NamespaceNet, AScopedRouteIsDeletedWithItsOwnerAndAnAliasFindsNoOtherLink) {
  std::string why_not;
  const auto space = MakeNamespace(why_not);
  if (!space) GTEST_SKIP() << why_not;
  space->Run([&] {
    std::string first, second;
    ASSERT_FALSE(CreatePersistentTun(kTunNamePattern, first));
    ASSERT_FALSE(CreatePersistentTun(kTunNamePattern, second));
    EXPECT_EQ(second, "vptun1");
    ASSERT_FALSE(SetLinkAlias(second, kDescription));
    std::vector<LinkState> found;
    ASSERT_FALSE(FindLinksByAlias(kDescription, found));
    // Two tun devices exist, but only the second carries the alias, so one match shows that the
    // first was not picked up.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "vptun1");

    ASSERT_FALSE(SetLinkUp(second, true));
    auto route = ParseIpv6Prefix("2001:db8:99::/48");
    ASSERT_TRUE(route);
    route->link = second;
    {
      ScopedIpv6Route owner;
      ASSERT_FALSE(ScopedIpv6Route::Add(*route, owner));
      // The duplicate is refused while owner is alive, which shows that the route is really in the
      // table before the block ends.
      EXPECT_EQ(AddIpv6Route(*route).value(), EEXIST);
    }
    // This add can succeed only if the owner's route is gone. The new route has no owner, so the
    // next line deletes it by hand.
    EXPECT_FALSE(AddIpv6Route(*route)) << "the owner deleted it";
    EXPECT_FALSE(DeleteIpv6Route(*route));
    // A device that is no tun device is never removed as one.
    EXPECT_TRUE(RemovePersistentTun("lo"));
    EXPECT_TRUE(Link("lo"));
  });
}

// Runs /usr/sbin/ip (or /sbin/ip) with the arguments in the calling thread's namespace; its exit code.
std::optional<std::uint32_t> RunIp(std::vector<std::string> arguments) {
  // When the program cannot be started the result is empty, which does not equal 0u, so the
  // callers' checks fail as they would for a bad exit code.
  const std::filesystem::path ip = std::filesystem::exists("/usr/sbin/ip") ? "/usr/sbin/ip" : "/sbin/ip";
  auto spawned = platform::os::Process::Spawn({.program = ip, .arguments = std::move(arguments)});
  if (!spawned.process) return std::nullopt;
  platform::os::WaitOne(spawned.process, std::chrono::seconds(10), platform::os::RealClock::Instance());
  return spawned.process->ExitCode();
}

bool ReadableWithin(int fd, int timeout_ms) {
  // poll returns 1 when the descriptor is ready, 0 when the time runs out and -1 on an error; the
  // last two both give false.
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) == 1;
}

TEST(NamespaceNet, AddressChangesAreNoticedAddedAndRemovedButNotLinkChanges) {
  std::string why_not;
  const auto space = MakeNamespace(why_not);
  if (!space) GTEST_SKIP() << why_not;
  space->Run([&] {
    // Done before the watcher opens, because bringing lo up gives it its loopback addresses, and
    // those would count as changes in the first Read.
    ASSERT_EQ(RunIp({"link", "set", "lo", "up"}), 0u);
    std::unique_ptr<AddressChanges> changes;
    ASSERT_FALSE(AddressChanges::Open(changes));
    // Starts as true so that the false expected below must have been written by Read.
    bool changed = true;
    ASSERT_FALSE(changes->Read(changed));
    EXPECT_FALSE(changed) << "nothing arrived yet";

    ASSERT_EQ(RunIp({"link", "add", "vpveth0", "type", "veth", "peer", "name", "vpveth1"}), 0u);
    // Silence is fine as well; if something does arrive for the new link, Read has to judge it as
    // no address change.
    if (ReadableWithin(changes->get(), 200)) {
      ASSERT_FALSE(changes->Read(changed));
      EXPECT_FALSE(changed) << "a new link is no address change";
    }
    for (const auto& [add, remove] :
         {std::pair<std::vector<std::string>, std::vector<std::string>>{
              {"addr", "add", "192.0.2.7/32", "dev", "vpveth0"}, {"addr", "del", "192.0.2.7/32", "dev", "vpveth0"}},
          {{"-6", "addr", "add", "2001:db8::7/128", "dev", "lo"},
           {"-6", "addr", "del", "2001:db8::7/128", "dev", "lo"}}}) {
      // The notice is read after each command, before the next one runs, so adding and removing
      // are each seen on their own.
      for (const auto& command : {add, remove}) {
        ASSERT_EQ(RunIp(command), 0u) << command[1];
        // The 5 seconds are only an upper bound, as poll returns once a notice is there.
        ASSERT_TRUE(ReadableWithin(changes->get(), 5000)) << command[1];
        ASSERT_FALSE(changes->Read(changed));
        EXPECT_TRUE(changed) << command[1];
      }
    }
  });
}

}  // namespace
}  // namespace platform::net
