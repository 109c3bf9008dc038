#pragma once

#include "service/engine/backend/backend_config.h"
#include "service/engine/wifi/wifi_config.h"
#include "service/host/statistics/statistics_sources.h"

#include <filesystem>
#include <string_view>

// Where this deployment's remote parties are: the back end and its HTTP DNS
// proxy, the connectivity probe and the statistics host. The built-in values
// are the product's; an installation may name others in the section
// "Deployment" of the program folder's product defaults file
// ("veilpath.defaults.ini", written only by the installer), as a test or a
// demo run does to point every party at its own servers.
namespace Veilpath {

struct Deployment {
  RemoteParties Remote;
  ProbeSettings Probe;
  StatisticsEndpoint Statistics;
};

// The values the text names over the built-in ones. Keys: BackendHost,
// DnsProxyHost, GatewayHost, ProbeHost, StatisticsHost (host names);
// BackendPort, DnsProxyPort, ProbePort, StatisticsPort (1 to 65535); CaFile
// (an absolute path: whom the back end's and the statistics host's TLS
// certificates must chain to). A value that is not of its kind is ignored
// (kzr/settings/deployment_section.h checks them for both programs).
Deployment ParseDeployment(std::string_view ini_text);

// The product defaults file's values; the built-in ones when it is missing
// or cannot be read.
Deployment LoadDeployment(const std::filesystem::path& defaults_file);
Deployment LoadDeployment();

}  // namespace Veilpath
