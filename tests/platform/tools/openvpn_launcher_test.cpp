/*
 * Checks how the engine's Windows-style OpenVPN arguments become a Linux start. ProductTunDevice
 * picks the link to use by its alias, OpenVpnArguments rewrites the argument list for that link,
 * and PlanOpenVpnStart joins the two into a program with its arguments. Links are handed in as
 * plain values, so no real adapter is needed.
 */
#include "platform/tools/openvpn_launcher.h"

#include <gtest/gtest.h>

namespace platform::tools {
namespace {

// The choice under test depends on name and alias, so the other members keep fixed values.
net::LinkState Link(std::string name, std::string alias) { return {0, std::move(name), std::move(alias), false}; }

TEST(OpenVpnLauncher, DropsTheWindowsOptionsNamesTheDeviceAndForbidsScriptsLast) {
  // Holds three options to be dropped, with different numbers of values: --service takes two,
  // --block-outside-dns none and --ip-win32 three. A wrong count would leave a stray word such as
  // 3600 behind, or swallow the option that follows, here --verb.
  const std::vector<std::string> engine = {"--config",
                                           "/d/client.ipapi.ovpn",
                                           "--remote",
                                           "gw",
                                           "443",
                                           "tcp",
                                           "--service",
                                           "QuorvVpnShutdownEvent",
                                           "0",
                                           "--auth-user-pass",
                                           "/d/auth",
                                           "--cipher",
                                           "AES-256-GCM",
                                           "--suppress-timestamps",
                                           "--block-outside-dns",
                                           "--ip-win32",
                                           "dynamic",
                                           "0",
                                           "3600",
                                           "--verb",
                                           "5"};
  // Of the 21 words, 8 are dropped and 13 kept in their order, then 9 are appended. The appended
  // options must come last because OpenVPN lets a later option override an earlier one:
  // --script-security 0, which forbids external programs, then also wins over a value in the
  // config file named at the front.
  EXPECT_EQ(OpenVpnArguments(engine, "Veilpath"), (std::vector<std::string>{"--config",
                                                                            "/d/client.ipapi.ovpn",
                                                                            "--remote",
                                                                            "gw",
                                                                            "443",
                                                                            "tcp",
                                                                            "--auth-user-pass",
                                                                            "/d/auth",
                                                                            "--cipher",
                                                                            "AES-256-GCM",
                                                                            "--suppress-timestamps",
                                                                            "--verb",
                                                                            "5",
                                                                            "--connect-retry",
                                                                            "1",
                                                                            "3",
                                                                            "--dev",
                                                                            "Veilpath",
                                                                            "--dev-type",
                                                                            "tun",
                                                                            "--script-security",
                                                                            "0"}));
}

TEST(OpenVpnLauncher, UsesTheNewestProductAdapter) {
  // The v3 adapter wins although v2 is listed before it, so the version in the alias decides and
  // not the position.
  EXPECT_EQ(ProductTunDevice({Link("eth0", ""), Link("old", "quorv! Veilpath TAP Adapter v2"),
                              Link("Veilpath", "quorv! Veilpath TAP Adapter v3")}),
            "Veilpath");
  // The alias without a version is the oldest accepted one and still serves when nothing newer
  // exists.
  EXPECT_EQ(ProductTunDevice({Link("old", "quorv! Veilpath TAP Adapter")}), "old");
  // An empty name means that no product adapter was found. A tun link of another VPN must not be
  // taken, whatever it is called.
  EXPECT_EQ(ProductTunDevice({Link("tun0", "Some other VPN")}), "");
}

TEST(OpenVpnLauncher, ItsChoiceMadeInProcessStartsOpenVpnOnlyWhereTheLauncherWould) {
  const std::filesystem::path launcher = "/opt/veilpath/OpenVpn/openvpn";
  const std::vector<std::string> engine = {"--config", "/d/client.ipapi.ovpn", "--service", "QuorvVpnShutdownEvent",
                                           "0",        "--suppress-timestamps"};
  // With a product adapter the plan names the Debian OpenVPN program and the rewritten arguments.
  // Without one it names the launcher and passes the engine's arguments unchanged, --service
  // included, because the launcher does the rewriting itself.
  const struct {
    std::vector<net::LinkState> links;
    OpenVpnStart expected;
  } cases[] = {
      {{Link("lo", ""), Link("Veilpath", "quorv! Veilpath TAP Adapter v3")},
       {kDebianOpenVpn, OpenVpnArguments(engine, "Veilpath")}},
      {{Link("old", "quorv! Veilpath TAP Adapter")}, {kDebianOpenVpn, OpenVpnArguments(engine, "old")}},
      // No product adapter: the launcher runs and says so itself.
      {{Link("lo", ""), Link("tun0", "Some other VPN")}, {launcher, engine}},
      {{}, {launcher, engine}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlanOpenVpnStart(launcher, engine, c.links), c.expected) << c.expected.program;
  }
}

}  // namespace
}  // namespace platform::tools
