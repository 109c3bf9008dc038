#pragma once

#include "service/host/statistics/statistics_product_info.h"
#include "service/host/statistics/statistics_sources.h"

#include <cstdint>
#include <map>
#include <string>

// The daily statistics report: key=value lines about the antivirus
// installation, the system, the Security Center's products and the security
// processes that run, posted over HTTPS with an MD5 digest header. Nothing is
// read back and nothing is retried.
namespace Veilpath {

inline constexpr char kStatisticsVersion[] = "2.30";

// Keys in plain byte order; a key inserted twice keeps its first value.
using StatisticsReport = std::map<std::string, std::string>;

// "win,<major>,<minor>,2,<build>,<service pack>,<WOW64>" and "srv" for a
// server product, from the system's real version.
std::string OsText();

StatisticsReport BuildStatisticsReport(const StatisticsProductInfo& info, std::int32_t backupver,
                                       const std::string& event, const StatisticsSources& sources);

// "key=value" lines in key order, without a line break at the end. Control
// characters in a value are left out, so that no value can end its line early.
std::string StatisticsBody(const StatisticsReport& report);

// Content-Type and Content-MD5 (the body's digest in base64), each ending in CR LF.
std::string StatisticsHeaders(const std::string& body);

// Posts the body with the headers (UTF-8) to the URL; the status is not looked at.
void PostStatistics(const std::string& body, const std::string& headers, const std::wstring& url,
                    const SimpleHttpOptions& options = {});

// Builds and posts one report. Throws what the steps throw.
void SendStatisticsReport(const StatisticsProductInfo& info, std::int32_t backupver, const std::string& event,
                          const StatisticsSources& sources = {}, const StatisticsEndpoint& endpoint = {});

}  // namespace Veilpath
