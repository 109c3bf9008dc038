#pragma once

#include "kzr/settings/property.h"
#include "platform/net/dns_settings.h"
#include "platform/registry/store.h"
#include "tests/fixtures/backend/scriptable_backend.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/openvpn_gateway.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// What a whole engine needs around it on a test machine: the real stand-in
// tools and the OpenVPN launcher in its program folder, name servers in a
// resolver file of its own, and a back end that hands out a real gateway.
namespace Veilpath::testing {

inline constexpr const char* kOriginalResolvConf = "# the machine's own\nnameserver 192.0.2.53\n";

// Links the built tools into the install layout of `program_folder`.
inline void InstallEngineTools(const std::filesystem::path& program_folder, const std::filesystem::path& tools) {
  const auto driver = program_folder / "OpenVpn/driver/win32/ndis6";
  std::filesystem::create_directories(driver);
  std::filesystem::create_symlink(tools / "netsh", program_folder / "netsh");
  std::filesystem::create_symlink(tools / "openvpn", program_folder / "OpenVpn/openvpn");
  for (const auto* tool : {"tapinstall", "addtap", "deltapall"})
    std::filesystem::create_symlink(tools / tool, driver / tool);
  for (const auto* data : {"kzrTap.inf", "kzrTap.cat", "kzrTap.sys"}) Veilpath::testing::WriteText(driver / data, "");
}

// The engine and its tools manage `file` (under VEILPATH_ROOT's settings
// store), never the machine's own name servers. False when it cannot be set.
inline bool UsePrivateResolvConf(const std::filesystem::path& file) {
  Veilpath::testing::WriteText(file, kOriginalResolvConf);
  return !platform::registry::Store().SetText(kzr::settings::kPropertyKey, platform::net::kResolvConfPathSetting,
                                              file.wstring());
}

// The OpenVPN configuration the back end hands out, and how its server is reached.
struct GatewayOffer {
  std::string configuration = OpenVpnGateway::ClientConfiguration();
  bool tcp = false;
  std::string host = OpenVpnGateway::kAddress;
  // How long the back end takes with its first location list (the service
  // stays initialising meanwhile).
  std::chrono::milliseconds first_list_delay{0};
};

// One server (id 7) at the gateway behind the optimal location, the
// gateway's configuration and address (or the offer's) and DNS server, credentials with
// these passwords in turn (the last repeating), and "the gateway failed"
// after a failure.
inline void ScriptGatewayBackend(ScriptableBackend& backend, const OpenVpnGateway& gateway,
                                 const std::vector<std::string>& passwords, const GatewayOffer& offer = {}) {
  using namespace Veilpath::testing;
  ScriptedSettings settings;
  settings.servers = {
      {.id = 0, .location = "Optimal location", .host = "gw.vpn.test", .ports = {1194}, .tcp = offer.tcp},
      {.id = 7, .location = "Frankfurt, Germany", .host = offer.host, .ports = {1194}, .tcp = offer.tcp}};
  settings.dns_address = OpenVpnGateway::kTunnelAddress;
  settings.ipapi_config = offer.configuration;
  settings.dynamic_config = offer.configuration;
  const std::string list = VeilpathAnswer(2, settings);
  backend.Backend().ScriptSequence(ScriptableBackend::kVeilpathPath,
                                   {{.body = list, .delay = offer.first_list_delay}, {.body = list}});
  backend.Answer(ScriptableBackend::kSettingsPath, SettingsAnswer(settings));
  std::vector<std::string> configs;
  for (const auto& password : passwords) {
    configs.push_back(ConfigAnswer(2, ScriptedCredentials{.username = OpenVpnGateway::kUser,
                                                          .password = password,
                                                          .cipher = "AES-256-GCM",
                                                          .ca_certificate = gateway.CaCertificate(),
                                                          .certificate = gateway.ClientCertificate(),
                                                          .private_key = gateway.ClientKey()}));
  }
  backend.Answer(ScriptableBackend::kConfigPath, configs);
  backend.Answer(ScriptableBackend::kStatusPath, StatusAnswer(1));
  backend.AnswerResolve("gw.vpn.test", {ResolveAnswer(0x0A630002, 600, "gw1.vpn.test")});
}

}  // namespace Veilpath::testing
