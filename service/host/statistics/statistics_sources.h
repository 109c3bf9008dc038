#pragma once

#include "kzr/base/hardware_id.h"
#include "platform/os/clock.h"
#include "platform/registry/store.h"
#include "service/host/http/simple_http.h"
#include "service/host/security/security_center_source.h"
#include "service/host/statistics/running_security_processes.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace Veilpath {

// Where a report's facts come from. The defaults are the machine's; tests
// replace each one.
struct StatisticsSources {
  platform::registry::Store Registry;  // the machine's settings store
  std::filesystem::path MachineIdFile = kzr::base::kMachineIdFile;
  ProcessList Processes;
  const SecurityCenterSource* SecurityCenter = &DefaultSecurityCenter();
  platform::os::Clock* Clock = &platform::os::RealClock::Instance();
};

// Where the report goes: the statistics host is a setting of the deployment;
// the scheme, path and format are fixed.
struct StatisticsEndpoint {
  std::wstring Host = L"stats.quorv.com";
  std::uint16_t Port = 0;  // 0: the HTTPS port; tests use a loopback server's
  SimpleHttpOptions Http;  // CA file and time-outs
};

inline constexpr wchar_t kStatisticsPath[] = L"/cgi-bin/oknuevents.cgi";

// "https://<host>[:<port>]/cgi-bin/oknuevents.cgi"
std::wstring StatisticsUrl(const StatisticsEndpoint& endpoint);

}  // namespace Veilpath
