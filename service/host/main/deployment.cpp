#include "service/host/main/deployment.h"

#include "kzr/settings/ini_document.h"
#include "kzr/settings/property.h"
#include "platform/os/utf8.h"
#include "platform/registry/safe_file.h"
#include "service/engine/backend/backend_text.h"

#include <optional>
#include <string>

namespace Veilpath {
namespace {

class DeploymentText {
 public:
  explicit DeploymentText(std::string_view text) : document_(kzr::settings::IniDocument::Parse(text)) {}

  void Host(std::wstring_view key, std::wstring& out) const {
    if (const auto value = Value(key); value && IsValidHostName(*value)) out = *value;
  }

  void Port(std::wstring_view key, std::uint16_t& out) const {
    std::int64_t number = 0;
    if (document_.Number(kDeploymentSection, key, 0, number) == 0 && number > 0 && number <= 65535) {
      out = static_cast<std::uint16_t>(number);
    }
  }

  void AbsolutePath(std::wstring_view key, std::wstring& out) const {
    const auto value = Value(key);
    // Tested on the text itself: a path made from text that is no valid
    // Unicode throws in the locale's conversion.
    if (value && value->starts_with(L'/') &&
        value->find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring::npos) {
      out = *value;
    }
  }

 private:
  std::optional<std::wstring> Value(std::wstring_view key) const {
    std::wstring value = document_.Text(kDeploymentSection, key, L"");
    if (value.empty()) return std::nullopt;
    return value;
  }

  kzr::settings::IniDocument document_;
};

}  // namespace

Deployment ParseDeployment(std::string_view ini_text) {
  const DeploymentText text(ini_text);
  Deployment deployment;
  auto& remote = deployment.Remote;
  text.Host(L"BackendHost", remote.BuiltInBackendHost);
  text.Host(L"DnsProxyHost", remote.DnsProxyHost);
  text.Host(L"GatewayHost", remote.LoadBalancedGatewayHost);
  text.Port(L"BackendPort", remote.Transport.secure_port);
  text.Port(L"DnsProxyPort", remote.Transport.plain_port);
  text.Host(L"ProbeHost", deployment.Probe.Host);
  text.Port(L"ProbePort", deployment.Probe.Port);
  text.Host(L"StatisticsHost", deployment.Statistics.Host);
  text.Port(L"StatisticsPort", deployment.Statistics.Port);
  // One CA for every party the deployment names.
  std::wstring ca_file;
  text.AbsolutePath(L"CaFile", ca_file);
  if (!ca_file.empty()) {
    remote.Transport.ca_file = ca_file;
    deployment.Statistics.Http.ca_file = platform::os::Utf8FromWide(ca_file);
  }
  return deployment;
}

Deployment LoadDeployment(const std::filesystem::path& defaults_file) {
  std::string text;
  if (platform::registry::ReadWholeFile(defaults_file, kzr::settings::kMaxIniFile, text)) return Deployment{};
  return ParseDeployment(text);
}

Deployment LoadDeployment() {
  return LoadDeployment(kzr::settings::PropertyStoreFile(kzr::settings::PropertyStore::kProductDefaults));
}

}  // namespace Veilpath
