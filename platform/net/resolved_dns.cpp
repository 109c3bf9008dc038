/*
 * Sets, reverts and reads the name servers of a link by running a command-line tool once or twice
 * per call. Each of the three operations checks the link name, then passes an argument list to
 * Run, which reports a failed start or a non-zero exit code as an error. Servers also takes the
 * tool's text output and keeps the addresses on the line that ServersOfLinkLine accepts. The
 * object stores just the tool's path, so nothing is remembered between calls.
 */
#include "platform/net/resolved_dns.h"

#include "platform/net/ip_address.h"
#include "platform/net/link.h"
#include "platform/os/run_program.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace platform::net {
namespace {

// What follows "Link <index> (<link>):" at the start of the line; nothing for
// any other line.
std::optional<std::string_view> ServersOfLinkLine(std::string_view line, std::string_view link) {
  constexpr std::string_view kLink = "Link ";
  if (!line.starts_with(kLink)) return std::nullopt;
  line.remove_prefix(kLink.size());
  const auto index_end = line.find_first_not_of("0123456789");
  if (index_end == 0 || index_end == std::string_view::npos) return std::nullopt;
  line.remove_prefix(index_end);
  // The closing bracket is part of the match, so link "tun1" does not take the line of "tun10".
  const std::string name = " (" + std::string(link) + "):";
  if (!line.starts_with(name)) return std::nullopt;
  return line.substr(name.size());
}

}  // namespace

ResolvedDns::ResolvedDns(std::filesystem::path resolvectl) : resolvectl_(std::move(resolvectl)) {}

std::error_code ResolvedDns::Run(std::vector<std::string> arguments, std::string* output) const {
  os::ProgramRun run;
  if (const auto error = os::RunProgram(resolvectl_, arguments, run)) return error;
  if (output) *output = std::move(run.output);
  if (run.exit_code != 0) return std::make_error_code(std::errc::io_error);
  return {};
}

std::error_code ResolvedDns::SetServers(std::string_view link, const std::vector<std::string>& servers) {
  // An empty list has to be refused: "dns <link>" without addresses is the query that Servers
  // runs.
  if (!IsValidLinkName(link) || servers.empty() || !std::all_of(servers.begin(), servers.end(), IsIpAddress)) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::vector<std::string> arguments{"dns", std::string(link)};
  arguments.insert(arguments.end(), servers.begin(), servers.end());
  if (const auto error = Run(std::move(arguments))) return error;
  // Runs only once the servers are in place. If this step fails they stay set, and Restore is what
  // reverts them.
  return Run({"domain", std::string(link), "~."});
}

std::error_code ResolvedDns::Restore(std::string_view link) {
  if (!IsValidLinkName(link)) return std::make_error_code(std::errc::invalid_argument);
  return Run({"revert", std::string(link)});
}

std::error_code ResolvedDns::Servers(std::string_view link, std::vector<std::string>& out) const {
  out.clear();
  if (!IsValidLinkName(link)) return std::make_error_code(std::errc::invalid_argument);
  std::string output;
  if (const auto error = Run({"dns", std::string(link)}, &output)) return error;
  // The tool's own line for the link: "Link 7 (Veilpath): 10.8.0.1 fd00::1".
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto servers = ServersOfLinkLine(line, link);
    if (!servers) continue;
    std::istringstream words{std::string(*servers)};
    for (std::string word; words >> word;) {
      if (IsIpAddress(word)) out.push_back(word);
    }
    return {};
  }
  // A successful run without a line for the link is no error; the list is just empty.
  return {};
}

}  // namespace platform::net
