/*
 * Matches the file names of the running processes against the table and reports the vendors and
 * names found. Both are gathered in sets, which sort them and drop repeats, before Joined makes
 * the text. A failure to list the processes becomes part of the result instead of an exception,
 * while a failure on one process costs only that process.
 */
#include "service/host/statistics/running_security_processes.h"

#include "service/engine/common/text_conversion.h"
#include "service/engine/common/text_helpers.h"
#include "service/host/statistics/security_process_table.h"

#include <exception>
#include <map>
#include <set>
#include <string_view>

namespace Veilpath {
namespace {

std::string Joined(const std::set<std::string, std::less<>>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ";";
    text += item;
  }
  return text;
}

}  // namespace

RunningSecurityProcesses ScanRunningSecurityProcesses(const ProcessList& processes) {
  std::map<std::string_view, std::string_view, NoCaseLess> table;
  // emplace keeps the first row when two names differ only in case, so that row's vendor is the
  // one reported.
  for (const SecurityProcess& row : SecurityProcessTable()) table.emplace(row.name, row.vendor);

  std::vector<std::uint32_t> ids;
  try {
    ids = processes.Ids();
  } catch (const std::exception& error) {
    std::string message = error.what();
    ReplaceAll(message, "\"", "'");
    return {"exception:" + message, std::nullopt};
  }
  std::set<std::string, std::less<>> names;
  std::set<std::string, std::less<>> vendors;
  for (const std::uint32_t id : ids) {
    std::wstring path;
    try {
      path = processes.ImagePath(id);
    } catch (const std::exception&) {
      continue;  // gone, or not ours to look at
    }
    const auto found = table.find(to_narrow(SplitPathAtLastSeparator(path)));
    if (found == table.end()) continue;
    // The table's spelling goes in, not the process's own, so copies that differ in case count
    // once.
    names.emplace(found->first);
    vendors.emplace(found->second);
  }
  return {Joined(vendors), Joined(names)};
}

}  // namespace Veilpath
