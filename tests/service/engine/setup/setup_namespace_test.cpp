/*
 * Takes one virtual adapter through its whole life, using the set-up code and real tools inside a
 * private network namespace. The fixture links the tools into a private install layout and points
 * the DNS backend at a private resolver file before a test body may run. The single test then
 * installs, enables, configures, disables and uninstalls in that order, each step relying on the
 * state left by the one before. Results are checked through the engine's own queries and,
 * independently, through the link, the resolver file and the routing table.
 */
#include "kzr/settings/property.h"
#include "platform/net/dns_settings.h"
#include "platform/net/ipv6_route.h"
#include "platform/net/link.h"
#include "platform/net/resolv_conf_dns.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "platform/registry/store.h"
#include "service/engine/setup/driver_tools.h"
#include "service/engine/setup/install_check.h"
#include "service/engine/setup/netsh_commands.h"
#include "service/engine/setup/network_flags.h"
#include "service/engine/setup/tap_adapter.h"
#include "tests/fixtures/link_named.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace Veilpath::testing {
namespace {

// The restore check compares the whole text, so the comment line has to come back along with the
// name server.
constexpr const char* kOriginal = "# the machine's own\nnameserver 192.0.2.53\n";

// The child inherits the caller's network namespace, so call this inside space_->Run. The nodad
// option skips duplicate address detection, which would otherwise leave the new address tentative
// for a while.
bool AddAddress(const std::string& address, const std::string& link) {
  auto spawned = platform::os::Process::Spawn({.program = "/usr/sbin/ip",
                                               .arguments = {"-6", "addr", "add", address, "dev", link, "nodad"},
                                               .capture_output = false});
  if (!spawned.process) return false;
  platform::os::WaitOne(spawned.process, std::chrono::seconds(10), platform::os::RealClock::Instance());
  return spawned.process->ExitCode() == 0u;
}

// Serves as a probe for the same route in the kernel: adding it yields EEXIST while it exists,
// deleting it yields ESRCH once it is gone.
platform::net::Ipv6Route BlockRoute() {
  auto route = *platform::net::ParseIpv6Prefix("2000::/3");
  route.next_hop = platform::net::ParseIpv6Address("fe80::8");
  route.link = "Veilpath";
  return route;
}

// The real stand-in tools in the install layout of a private program folder,
// managing a private resolver file, in a network namespace of the test's own.
class SetupInNamespace : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    std::string why_not = TunTestsUnavailable();
    if (why_not.empty()) space_ = NetworkNamespace::Create(why_not);
    // Skipping here also keeps the test body from running, so the body may use space_ without a
    // null check.
    if (!space_) GTEST_SKIP() << why_not;

    const std::filesystem::path tools(VEILPATH_TOOLS_FOLDER);
    std::filesystem::create_directories(DriverFolder());
    std::filesystem::create_symlink(tools / "netsh", ProgramFolder() / "netsh");
    for (const auto* tool : {"tapinstall", "addtap", "deltapall"}) {
      std::filesystem::create_symlink(tools / tool, DriverFolder() / tool);
    }
    for (const auto* data : {"kzrTap.inf", "kzrTap.cat", "kzrTap.sys"}) Touch(DriverFolder() / data);
    Touch(ProgramFolder() / "OpenVpn/openvpn");

    WriteText(resolv_conf_, kOriginal);
    // The store the tools read under VEILPATH_ROOT; they must manage the
    // private file, never the machine's own name servers.
    ASSERT_FALSE(platform::registry::Store().SetText(kzr::settings::kPropertyKey, platform::net::kResolvConfPathSetting,
                                                     resolv_conf_.wstring()));
    // Confirms that this process resolves to the private file too; a failed assertion in SetUp
    // stops the test before any DNS change.
    const auto chosen = std::dynamic_pointer_cast<platform::net::ResolvConfDns>(
        platform::net::MachineDnsBackend(kzr::settings::kPropertyKey));
    ASSERT_TRUE(chosen && chosen->file() == resolv_conf_);
  }

  std::unique_ptr<NetworkNamespace> space_;
  std::filesystem::path resolv_conf_ = Root() / "resolv.conf";
};

TEST_F(SetupInNamespace, TheEngineInstallsEnablesConfiguresAndRemovesTheAdapter) {
  // An ASSERT inside the lambda leaves only the lambda, so nothing that needs the adapter should
  // follow this call.
  space_->Run([&] {
    EXPECT_TRUE(CheckInstallFiles());
    EXPECT_EQ(GetDriverState(), kDriverNotInstalled);
    ASSERT_TRUE(InstallDriver());
    EXPECT_EQ(GetTapAdapterName(), L"Veilpath") << "renamed after the installation";
    EXPECT_EQ(GetDriverState(), kDriverInstalled);
    ASSERT_TRUE(LinkNamed("Veilpath"));
    EXPECT_FALSE(LinkNamed("Veilpath")->up);

    EXPECT_TRUE(EnableTapAdapter());
    EXPECT_TRUE(LinkNamed("Veilpath")->up);
    EXPECT_FALSE(EnableTapAdapter()) << "already enabled: nothing changed";

    SetTapDns("10.8.0.1");
    EXPECT_EQ(FileText(resolv_conf_), "# Veilpath name servers for link Veilpath\nnameserver 10.8.0.1\n");
    EXPECT_TRUE(VerifyTapDns("10.8.0.1"));
    EXPECT_FALSE(VerifyTapDns("10.8.0.2"));
    SetTapDns("fd00:0:0::53");
    EXPECT_TRUE(VerifyTapDns("fd00::53")) << "the same address in another text";

    NetworkFlags flags;
    DetectGlobalIpv6(flags);
    EXPECT_FALSE(flags.HasGlobalIpv6.load());
    ASSERT_TRUE(AddAddress("fe80::1/64", "Veilpath"));
    DetectGlobalIpv6(flags);
    EXPECT_FALSE(flags.HasGlobalIpv6.load()) << "link-local only";
    // 2001:db8:1::1 starts with the bits 001 and so falls within 2000::/3, unlike the fe80 address
    // before it.
    ASSERT_TRUE(AddAddress("2001:db8:1::1/64", "Veilpath"));
    DetectGlobalIpv6(flags);
    EXPECT_TRUE(flags.HasGlobalIpv6.load());

    BlockIpv6Traffic(flags);
    EXPECT_TRUE(Logged(L"blocking IPv6 traffic"));
    EXPECT_EQ(platform::net::AddIpv6Route(BlockRoute()).value(), EEXIST) << "the block route is in place";

    // The end of the connection: neither the name server nor the route outlives it.
    EXPECT_FALSE(DisableTapAdapters()) << "only the newest adapter is there";
    EXPECT_FALSE(LinkNamed("Veilpath")->up);
    EXPECT_EQ(FileText(resolv_conf_), kOriginal);
    // Had the route survived, this delete would succeed and return 0 instead of ESRCH.
    EXPECT_EQ(platform::net::DeleteIpv6Route(BlockRoute()).value(), ESRCH);

    EXPECT_TRUE(UninstallDriver());
    EXPECT_FALSE(LinkNamed("Veilpath"));
    EXPECT_EQ(GetDriverState(), kDriverNotInstalled);
  });
}

}  // namespace
}  // namespace Veilpath::testing
