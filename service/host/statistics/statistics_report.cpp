/*
 * Builds the statistics report and posts it over HTTPS. SendStatisticsReport drives the steps:
 * BuildStatisticsReport gathers the values, StatisticsBody writes them as key=value lines,
 * StatisticsHeaders computes a digest of that text and PostStatistics sends both. Failures of the
 * Security Center or of the process scan only make the report poorer, whereas a failed digest
 * throws and nothing is sent.
 */
#include "service/host/statistics/statistics_report.h"

#include "kzr/base/digest.h"
#include "kzr/exceptions/exceptions.h"
#include "service/engine/common/os_version.h"
#include "service/engine/common/system_information.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/text_helpers.h"
#include "service/host/security/security_probe.h"
#include "service/host/statistics/running_security_processes.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace Veilpath {
namespace {

// The Security Center's products of one kind, in list order, joined by ",".
std::string ProductNames(std::uint32_t kind, const SecurityCenterSource& source) {
  std::vector<SecurityProduct> products;
  // The result can be dropped because a failed query leaves `products` empty. A failure and a kind
  // without products therefore both give an empty text.
  static_cast<void>(ListSecurityProducts(kind, ProductFilter::kAll, products, source));
  std::string names;
  for (const SecurityProduct& product : products) {
    if (!names.empty()) names += ",";
    names += to_narrow(product.displayName);
  }
  return names;
}

void AddSecurityCenter(StatisticsReport& report, const SecurityCenterSource& source) {
  const bool running = source.ServiceRunning();
  report.emplace("SvcWscRunning", running ? "1" : "0");
  // Without the service the three product keys are left out, which sets this case apart from a
  // running service that lists nothing.
  if (!running) return;
  report.emplace("WscAV", ProductNames(kAntiVirusProduct, source));
  report.emplace("WscAS", ProductNames(kAntiSpywareProduct, source));
  report.emplace("WscFW", ProductNames(kFirewallProduct, source));
}

void AddRunningProcesses(StatisticsReport& report, const ProcessList& processes) {
  RunningSecurityProcesses running = ScanRunningSecurityProcesses(processes);
  report.emplace("RunningAVsNames", std::move(running.Names));
  // Procs is absent after a failed scan, and its key is then left out; RunningAVsNames carries the
  // exception's message.
  if (running.Procs) report.emplace("RunningAVsProcs", std::move(*running.Procs));
}

bool IsControl(char c) {
  // Where char is signed, the bytes of UTF-8 text from 0x80 up are negative and would pass for
  // controls without this cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::wstring StatisticsUrl(const StatisticsEndpoint& endpoint) {
  std::wstring url = L"https://" + endpoint.Host;
  // Port 0 leaves the port out of the URL, which for https means 443.
  if (endpoint.Port != 0) url += L":" + std::to_wstring(endpoint.Port);
  return url + kStatisticsPath;
}

std::string OsText() {
  OsVersion version;
  static_cast<void>(GetRtlGetVersion()(&version));
  // Packs both service pack numbers into one, the minor in the upper half: 1.0 gives 1 and 1.1
  // gives 65537.
  const std::int32_t service_pack = version.ServicePackMajor + 65536 * version.ServicePackMinor;
  const bool wow64 = CurrentSystemInformation()->IsWow64Process().value_or(false);
  // A 32-bit process on 64-bit Windows 7 with service pack 1 gives "win,6,1,2,7601,1,1". An
  // unknown WOW64 state is written as 0.
  std::string text = "win," + std::to_string(version.MajorVersion) + "," + std::to_string(version.MinorVersion) +
                     ",2," + std::to_string(version.BuildNumber) + "," + std::to_string(service_pack) + "," +
                     (wow64 ? "1" : "0");
  // Follows the last number without a comma, so a server's text ends in "0srv" or "1srv".
  if (version.ProductType != kProductTypeWorkstation) text += "srv";
  return text;
}

StatisticsReport BuildStatisticsReport(const StatisticsProductInfo& info, std::int32_t backupver,
                                       const std::string& event, const StatisticsSources& sources) {
  // Taken before the Security Center and the processes are queried, so the time is that of the
  // start of the report. Clock and SecurityCenter are used without a check and must be set.
  const auto now = std::chrono::system_clock::to_time_t(sources.Clock->WallTime());
  StatisticsReport report;
  report.emplace("guid", info.guid);
  report.emplace("midex", info.midex);
  report.emplace("edition", info.edition);
  report.emplace("build", info.build);
  report.emplace("os", OsText());
  report.emplace("statsSendTime", std::to_string(static_cast<std::int32_t>(now)));
  report.emplace("statver", kStatisticsVersion);
  report.emplace("backupver", std::to_string(backupver));
  report.emplace("event", event);
  AddSecurityCenter(report, *sources.SecurityCenter);
  AddRunningProcesses(report, sources.Processes);
  return report;
}

std::string StatisticsBody(const StatisticsReport& report) {
  std::string body;
  for (const auto& [key, value] : report) {
    body += key;
    body += "=";
    // Line breaks are control characters too, so a value cannot start a line of its own: "a\nb=c"
    // is written as "ab=c". Keys are written as they are.
    std::copy_if(value.begin(), value.end(), std::back_inserter(body), [](char c) { return !IsControl(c); });
    body += "\n";
  }
  while (!body.empty() && body.back() == '\n') body.pop_back();
  return body;
}

std::string StatisticsHeaders(const std::string& body) {
  kzr::base::Md5Digest digest{};
  if (const int result = kzr::base::mdaGenerate(body.data(), body.size(), digest); result != 0) {
    throw kzr::exceptions::error(result, "mdaGenerate");
  }
  // The header takes the 16 raw digest bytes in Base64, 24 characters, not their hexadecimal form.
  // The explicit size matters because the digest may contain zero bytes.
  return "Content-Type: oknu4/stats\r\nContent-MD5: " +
         Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) + "\r\n";
}

void PostStatistics(const std::string& body, const std::string& headers, const std::wstring& url,
                    const SimpleHttpOptions& options) {
  const HttpUrl address(url);
  SimpleHttp http(options);
  // The response is dropped; whatever Post throws reaches the caller.
  static_cast<void>(http.Post(address, body, to_wide(headers)));
}

void SendStatisticsReport(const StatisticsProductInfo& info, std::int32_t backupver, const std::string& event,
                          const StatisticsSources& sources, const StatisticsEndpoint& endpoint) {
  // Built once and used for both the digest and the post. A second build could differ in its time
  // or processes, and Content-MD5 would no longer match what is sent.
  const std::string body = StatisticsBody(BuildStatisticsReport(info, backupver, event, sources));
  PostStatistics(body, StatisticsHeaders(body), StatisticsUrl(endpoint), endpoint.Http);
}

}  // namespace Veilpath
