/*
 * Turns a deployment section into a ClientDeployment. The parser and both loaders differ only in
 * where the section comes from and share DeploymentFrom, so a key is read the same way for each
 * source.
 */
#include "client/app/settings/client_deployment.h"

#include "kzr/settings/deployment_section.h"

namespace {

// A property id of the analytics account is short and plain.
constexpr std::size_t kMaxPropertyLength = 64;

// The readers' results are not looked at; a new setting needs its own line here, or its field
// keeps the default.
ClientDeployment DeploymentFrom(const kzr::settings::DeploymentSection& section) {
  ClientDeployment deployment;
  section.Host(L"UpdateHost", deployment.UpdateHost);
  section.Port(L"UpdatePort", deployment.UpdatePort);
  section.Host(L"AnalyticsHost", deployment.AnalyticsHost);
  section.Port(L"AnalyticsPort", deployment.AnalyticsPort);
  section.Token(L"AnalyticsProperty", deployment.AnalyticsProperty, kMaxPropertyLength);
  section.Host(L"MessagingHost", deployment.MessagingHost);
  section.Port(L"MessagingPort", deployment.MessagingPort);
  section.AbsolutePath(L"CaFile", deployment.CaFile);
  return deployment;
}

std::wstring Authority(const std::wstring& host, std::uint16_t port) {
  // 443 is the https default and is left out: port 443 gives "host", port 8443 "host:8443". A text
  // compared with URLs, as in the content policy, would miss those without a port if ":443" were
  // added.
  return port == 443 ? host : host + L":" + std::to_wstring(port);
}

}  // namespace

std::wstring ClientDeployment::UpdateAuthority() const { return Authority(UpdateHost, UpdatePort); }

std::wstring ClientDeployment::MessagingAuthority() const { return Authority(MessagingHost, MessagingPort); }

ClientDeployment ParseClientDeployment(std::string_view ini_text) {
  return DeploymentFrom(kzr::settings::DeploymentSection(ini_text));
}

ClientDeployment LoadClientDeployment(const std::filesystem::path& defaults_file) {
  return DeploymentFrom(kzr::settings::DeploymentSection::Load(defaults_file));
}

ClientDeployment LoadClientDeployment() { return DeploymentFrom(kzr::settings::DeploymentSection::Load()); }
