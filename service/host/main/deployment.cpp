/*
 * Builds a Deployment from the text of a defaults file. The public functions differ only in where
 * the section comes from; all of them hand it to DeploymentFrom, which starts from a default-built
 * Deployment and lets the section overwrite it field by field.
 */
#include "service/host/main/deployment.h"

#include "kzr/settings/deployment_section.h"
#include "platform/os/utf8.h"

namespace Veilpath {

namespace {

Deployment DeploymentFrom(const kzr::settings::DeploymentSection& text) {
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
  // An empty path means no usable CaFile was given, and both ca_file fields keep what they had.
  // Otherwise the same path goes to both, as UTF-8 for the statistics side.
  if (!ca_file.empty()) {
    remote.Transport.ca_file = ca_file;
    deployment.Statistics.Http.ca_file = platform::os::Utf8FromWide(ca_file);
  }
  return deployment;
}

}  // namespace

Deployment ParseDeployment(std::string_view ini_text) {
  return DeploymentFrom(kzr::settings::DeploymentSection(ini_text));
}

Deployment LoadDeployment(const std::filesystem::path& defaults_file) {
  return DeploymentFrom(kzr::settings::DeploymentSection::Load(defaults_file));
}

Deployment LoadDeployment() { return DeploymentFrom(kzr::settings::DeploymentSection::Load()); }

}  // namespace Veilpath
