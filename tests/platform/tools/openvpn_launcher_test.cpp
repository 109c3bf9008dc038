#include "platform/tools/openvpn_launcher.h"

#include <gtest/gtest.h>

namespace platform::tools {
namespace {

net::LinkState Link(std::string name, std::string alias) { return {0, std::move(name), std::move(alias), false}; }

TEST(OpenVpnLauncher, DropsTheWindowsOptionsNamesTheDeviceAndForbidsScriptsLast) {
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
  EXPECT_EQ(ProductTunDevice({Link("eth0", ""), Link("old", "quorv! Veilpath TAP Adapter v2"),
                              Link("Veilpath", "quorv! Veilpath TAP Adapter v3")}),
            "Veilpath");
  EXPECT_EQ(ProductTunDevice({Link("old", "quorv! Veilpath TAP Adapter")}), "old");
  EXPECT_EQ(ProductTunDevice({Link("tun0", "Some other VPN")}), "");
}

}  // namespace
}  // namespace platform::tools
