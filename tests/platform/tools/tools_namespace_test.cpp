/*
 * Runs the built tools as child processes inside a private network namespace, with the command
 * lines the engine writes, and checks the effect on links, addresses, routes and the resolver
 * file. The fixture creates the namespace and a temporary root folder, and stores there the path
 * of a private resolver file that tools and test both use. The main test is one long sequence in
 * which each stage needs the state left by the one before: install, rename, enable, set DNS, add a
 * route, disable, remove. Where the environment offers no namespace the tests are skipped.
 */
#include "kzr/ip/adapter_enumerator.h"
#include "platform/net/dns_settings.h"
#include "platform/net/ipv6_route.h"
#include "platform/net/link.h"
#include "platform/net/resolv_conf_dns.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "platform/registry/store.h"
#include "platform/tools/command_line.h"
#include "platform/tools/install_layout.h"
#include "platform/tools/openvpn_launcher.h"
#include "platform/tools/tap_devices.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>

namespace platform::tools {
namespace {

using Veilpath::testing::ReadText;
using Veilpath::testing::WriteText;

// The starting content of the resolver file. Tests compare the whole text with it, so a restore
// has to bring back the comment line too.
constexpr const char* kOriginal = "# the machine's own\nnameserver 192.0.2.53\n";
const std::string Q = "\"";

struct ToolRun {
  // 255 stays when the tool could not be started or gave no exit code, so a check for 0 fails in
  // both cases.
  std::uint32_t exit_code = 255;
  std::string output;
};

// Runs a command line as the engine writes it: the first word names the
// tool, found in the build's tools folder; the rest are its arguments.
ToolRun RunCommandLine(const std::string& command_line, const std::filesystem::path& root) {
  auto words = SplitCommandLine(command_line);
  // The folder in the command line is discarded. "/opt/.../addtap.bat" is reduced to "addtap" and
  // looked up in the build's folder, so the installed path need not exist.
  const std::filesystem::path role(words.front());
  const auto program = std::filesystem::path(VEILPATH_TOOLS_FOLDER) / ProgramFileName(role.filename().wstring());
  words.erase(words.begin());
  // VEILPATH_ROOT leads the child to the test's own settings, and through them to the private
  // resolver file.
  auto spawned = os::Process::Spawn({.program = program,
                                     .arguments = words,
                                     .environment = std::vector<std::string>{"VEILPATH_ROOT=" + root.string()}});
  ToolRun run;
  if (!spawned.process) return run;
  std::array<std::byte, 4096> buffer{};
  // Output is drained before the wait for the exit, since a child blocked on a full pipe would
  // never end. The ten seconds apply to each read, not to the whole run, and any status other than
  // data ends the loop.
  for (;;) {
    const auto read = spawned.output.ReadFor(buffer, std::chrono::seconds(10));
    if (read.status != os::ReadStatus::kData) break;
    run.output.append(reinterpret_cast<const char*>(buffer.data()), read.bytes);
  }
  os::WaitOne(spawned.process, std::chrono::seconds(10), os::RealClock::Instance());
  run.exit_code = spawned.process->ExitCode().value_or(255);
  return run;
}

std::optional<net::LinkState> Link(const std::string& name) {
  std::vector<net::LinkState> links;
  // A true result is an error. Callers therefore get an empty value both when listing fails and
  // when no link has the name.
  if (net::ListLinks(links)) return std::nullopt;
  for (auto& link : links) {
    if (link.name == name) return link;
  }
  return std::nullopt;
}

// What the engine's IPv6 detection looks for: a unicast IPv6 address that is
// neither link-local nor the loopback address, on any adapter.
bool HasGlobalIpv6() {
  ip::adapter_enumerator adapters;
  if (adapters.find_first() != 0) return false;
  // Zero means that an adapter was filled in, so the loop ends at the first other result.
  for (ip::adapter adapter; adapters.fill_adapter(adapter) == 0;) {
    for (const auto& address : adapter.unicast_addresses) {
      if (address.family != ip::kFamilyIPv6) continue;
      // Tests for fe80::/10: the first byte is FE and the top two bits of the second are 10. For
      // fe80::1 the second byte is 0x80, and 0x80 & 0xC0 gives 0x80, a match. For 2001:db8:1::1
      // the first byte already differs.
      const bool link_local = address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80;
      const bool loopback = address == ip::address::V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
      if (!link_local && !loopback) return true;
    }
  }
  return false;
}

bool AddAddress(const std::string& address, const std::string& link) {
  // With nodad the kernel skips duplicate address detection, so the address is usable at once
  // instead of staying tentative for a while.
  auto spawned = os::Process::Spawn({.program = "/usr/sbin/ip",
                                     .arguments = {"-6", "addr", "add", address, "dev", link, "nodad"},
                                     .capture_output = false});
  if (!spawned.process) return false;
  os::WaitOne(spawned.process, std::chrono::seconds(10), os::RealClock::Instance());
  // ExitCode is optional, and an empty one compares unequal to 0, so a command that did not finish
  // counts as failed.
  return spawned.process->ExitCode() == 0u;
}

// A namespace of its own and a private machine whose settings point the
// tools at a private resolver file.
class ToolsInNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two things can prevent the test, tun support and the namespace itself, and both report
    // through why_not. The namespace is tried only when the first check left the text empty.
    std::string why_not = Veilpath::testing::TunTestsUnavailable();
    if (why_not.empty()) space_ = Veilpath::testing::NetworkNamespace::Create(why_not);
    if (!space_) GTEST_SKIP() << why_not;
    WriteText(resolv_conf_, kOriginal);
    // The store the tools read under VEILPATH_ROOT; they must manage the
    // private file, never the machine's own name servers.
    ASSERT_FALSE(registry::Store().SetText(registry::kProductKey, net::kResolvConfPathSetting, resolv_conf_.wstring()));
    // Asks for the backend the same way as the tools' settings provide it, and stops the test
    // unless it is the file-based one on the private path. The cast gives null for any other
    // backend.
    const auto chosen = std::dynamic_pointer_cast<net::ResolvConfDns>(net::MachineDnsBackend(registry::kProductKey));
    ASSERT_TRUE(chosen && chosen->file() == resolv_conf_);
  }

  ToolRun run(const std::string& command_line) const { return RunCommandLine(command_line, root_.path()); }

  std::unique_ptr<Veilpath::testing::NetworkNamespace> space_;
  // Must be declared before private_root_ and resolv_conf_, whose initialisers use its path.
  // Members are destroyed in reverse order, so the environment variable ends before the folder it
  // names.
  Veilpath::testing::TempFolder root_;
  Veilpath::testing::ScopedEnvironmentVariable private_root_{"VEILPATH_ROOT", root_.path().string()};
  std::filesystem::path resolv_conf_ = root_.path() / "resolv.conf";
};

TEST_F(ToolsInNamespace, DriverAndNetworkToolsCarryTheAdapterThroughItsWholeLife) {
  const std::string driver_folder = "/opt/veilpath/OpenVpn/driver/win32/ndis6/";

  const std::filesystem::path launcher = "/opt/veilpath/OpenVpn/openvpn";
  const std::vector<std::string> engine_arguments = {"--config", "c.ovpn", "--service", "E", "0"};

  // Links, addresses and routes made in here belong to the namespace, and processes started in
  // here inherit it. A failed ASSERT leaves just this lambda, which is enough because nothing
  // follows it in the test.
  space_->Run([&] {
    auto found = run(Q + driver_folder + "tapinstall.exe" + Q + "  find kzrTap");
    EXPECT_EQ(found.output, "No matching devices found.\n");
    EXPECT_EQ(FindDevices(kTapHardwareId).output, found.output) << "the same find in-process";
    // This form is given no links, so it has to look at those in the namespace. It finds no
    // product adapter and plans the launcher with unchanged arguments.
    EXPECT_EQ(PlanOpenVpnStart(launcher, engine_arguments), (OpenVpnStart{launcher, engine_arguments}));

    const auto installed = run(Q + driver_folder + "addtap.bat" + Q);
    EXPECT_EQ(installed.exit_code, 0u);
    EXPECT_NE(installed.output.find("Drivers installed successfully."), std::string::npos) << installed.output;
    found = run(Q + driver_folder + "tapinstall.exe" + Q + "  find kzrTap");
    EXPECT_EQ(found.output, "vptun0: quorv! Veilpath TAP Adapter v3\n1 matching device(s) found.\n");
    EXPECT_EQ(FindDevices(kTapHardwareId).output, found.output);
    // The adapter now exists under its first name, so the same call plans OpenVPN itself on
    // vptun0.
    EXPECT_EQ(PlanOpenVpnStart(launcher, engine_arguments),
              (OpenVpnStart{kDebianOpenVpn, OpenVpnArguments(engine_arguments, "vptun0")}));
    ASSERT_TRUE(Link("vptun0"));
    EXPECT_FALSE(Link("vptun0")->up);

    // The rename comes before enabling, while the link is down, because Linux kernels have
    // traditionally refused to rename a link that is up.
    EXPECT_EQ(run("netsh interface  set interface newname=Veilpath name=" + Q + "vptun0" + Q).exit_code, 0u);
    ASSERT_TRUE(Link("Veilpath"));
    EXPECT_EQ(run("netsh interface set interface name=" + Q + "Veilpath" + Q + " admin=enabled").exit_code, 0u);
    EXPECT_TRUE(Link("Veilpath")->up);

    const auto dns = run("netsh interface ipv4 set dnsservers source=static validate=no address=10.8.0.1 name=" + Q +
                         "Veilpath" + Q);
    EXPECT_EQ(dns.output, "Ok.\n");
    EXPECT_EQ(ReadText(resolv_conf_), "# Veilpath name servers for link Veilpath\nnameserver 10.8.0.1\n");
    // A well-formed command for a missing link parses but fails on the lookup, so it gives this
    // message and not the syntax error.
    EXPECT_EQ(run("netsh interface ip set dns source=static addr=10.8.0.1 name=" + Q + "nope" + Q).output,
              "Element not found.\n");

    EXPECT_FALSE(HasGlobalIpv6()) << "no IPv6 address yet";
    // Goes from no address to link-local to global, so that the detection changes its answer at
    // the last step alone.
    ASSERT_TRUE(AddAddress("fe80::1/64", "Veilpath"));
    EXPECT_FALSE(HasGlobalIpv6()) << "a link-local address is not global";
    ASSERT_TRUE(AddAddress("2001:db8:1::1/64", "Veilpath"));
    EXPECT_TRUE(HasGlobalIpv6());

    const auto route = run(
        "netsh interface ipv6 add route store=active prefix=2000::/3 nexthop=fe80::8 interface=" + Q + "Veilpath" + Q);
    EXPECT_EQ(route.exit_code, 0u) << route.output;
    // Builds in-process the same route the tool was asked to add: prefix, next hop and link.
    // Adding it again must fail with EEXIST, which proves that the kernel holds it.
    auto block = net::ParseIpv6Prefix("2000::/3");
    ASSERT_TRUE(block);
    block->next_hop = net::ParseIpv6Address("fe80::8");
    block->link = "Veilpath";
    EXPECT_EQ(net::AddIpv6Route(*block).value(), EEXIST) << "the block route is in the table";

    // Disabling the adapter ends its name servers and its routes.
    EXPECT_EQ(run("netsh interface set interface name=Veilpath admin=disabled").exit_code, 0u);
    EXPECT_FALSE(Link("Veilpath")->up);
    EXPECT_EQ(ReadText(resolv_conf_), kOriginal);
    // ESRCH means that no such route exists, so it went away with the link and not through this
    // call.
    EXPECT_EQ(net::DeleteIpv6Route(*block).value(), ESRCH);

    const auto removed = run(Q + driver_folder + "deltapall.bat" + Q);
    EXPECT_EQ(removed.exit_code, 0u);
    // The adapter is removed under its new name, so the tool must recognise it by alias and not by
    // vptun0.
    EXPECT_NE(removed.output.find("Veilpath: Removed\n1 device(s) were removed.\n"), std::string::npos);
    EXPECT_FALSE(Link("Veilpath"));
    EXPECT_EQ(run(Q + driver_folder + "tapinstall.exe" + Q + "  find kzrTap").output, "No matching devices found.\n");
  });
}

TEST_F(ToolsInNamespace, RemovingAnAdapterWhoseServersAreSetRestoresTheResolverFileFirst) {
  space_->Run([&] {
    ASSERT_EQ(run("addtap").exit_code, 0u);
    ASSERT_EQ(run("netsh interface set interface name=vptun0 admin=enabled").exit_code, 0u);
    ASSERT_EQ(run("netsh interface ip set dns source=static addr=fd00::53 name=vptun0").exit_code, 0u);
    // Makes sure the file really changed, or the comparison at the end would pass without any
    // restore.
    EXPECT_NE(ReadText(resolv_conf_), kOriginal);
    // The adapter is still enabled and was never disabled through netsh, so the removal itself has
    // to put the resolver file back.
    const auto removed = run("tapinstall remove kzrTap");
    EXPECT_EQ(removed.output, "vptun0: Removed\n1 device(s) were removed.\n");
    EXPECT_EQ(ReadText(resolv_conf_), kOriginal);
  });
}

}  // namespace
}  // namespace platform::tools
