/*
 * Works out which screen reader, if any, is in use. Detect first asks the desktop's accessibility
 * switch over D-Bus; only when that is on does it list the processes and match their names against
 * a fixed table. The bus connection is opened on first need and shared by later calls, while the
 * process list is read afresh each time.
 */
#include "client/ui_lib/screen_reader.h"

#include "platform/dbus/bus.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kSwitchWait{250};
constexpr std::uint32_t kUnknownReader = 1;

struct KnownReader {
  std::string_view program;
  std::uint32_t code;
};

// Matching is exact, so entries must be lower case like the names they meet. Linux cuts "comm" to
// 15 characters, so a longer entry would not match.
constexpr std::array<KnownReader, 9> kReaders = {{
    {"nvda.exe", 2},
    {"jfw.exe", 3},
    {"wineyes.exe", 4},
    {"blwd.exe", 5},
    {"pctalker.exe", 6},
    {"blindows.exe", 7},
    {"pcvoz.exe", 8},
    {"winmonitor.exe", 9},
    {"orca", kUnknownReader},
}};

// Nineteen digits at most stay below 2^64, so the sum cannot wrap. Entries such as "self" or
// "meminfo" give nullopt.
std::optional<std::uint64_t> ProcessId(const std::string& name) {
  if (name.empty() || name.size() > 19) return std::nullopt;
  std::uint64_t pid = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return pid;
}

}  // namespace

ScreenReaderDetector::ScreenReaderDetector(ScreenReaderSources sources) : sources_(std::move(sources)) {}

ScreenReaderDetector::~ScreenReaderDetector() = default;

bool ScreenReaderDetector::SwitchOn() {
  if (!bus_) {
    const std::error_code opened = sources_.session_bus_address.empty()
                                       ? platform::dbus::Bus::OpenUser(bus_)
                                       : platform::dbus::Bus::Open(sources_.session_bus_address, bus_);
    if (opened || !bus_) {
      bus_.reset();
      return false;
    }
  }
  std::vector<platform::dbus::Value> reply;
  const platform::dbus::MethodCall get{"org.a11y.Bus",
                                       "/org/a11y/bus",
                                       "org.freedesktop.DBus.Properties",
                                       "Get",
                                       {std::string("org.a11y.Status"), std::string("ScreenReaderEnabled")}};
  if (const std::error_code failed = bus_->Call(get, reply, kSwitchWait)) {
    // A lost connection is opened again at the next question; an error answer leaves it good.
    if (failed == std::errc::not_connected || failed == std::errc::connection_reset ||
        failed == std::errc::broken_pipe) {
      bus_.reset();
    }
    return false;
  }
  if (reply.size() != 1) return false;
  // An answer that is not a boolean counts as off.
  const auto* on = std::get_if<bool>(&reply.front().data);
  return on != nullptr && *on;
}

std::optional<std::vector<std::string>> RunningProgramNames(const std::filesystem::path& proc) {
  std::error_code error;
  std::filesystem::directory_iterator entries(proc, error);
  if (error) return std::nullopt;
  // Keyed by number, since directory order is unspecified and as text "10" would sort before "9".
  std::map<std::uint64_t, std::string> by_pid;
  for (const auto& entry : entries) {
    const auto pid = ProcessId(entry.path().filename().string());
    if (!pid) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // A process that ended meanwhile has no name: it is left out.
    if (!comm || !std::getline(comm, name)) continue;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    by_pid.emplace(*pid, std::move(name));
  }
  std::vector<std::string> names;
  names.reserve(by_pid.size());
  for (auto& [pid, name] : by_pid) names.push_back(std::move(name));
  return names;
}

// The order of the names decides, not that of the table: {"orca", "nvda.exe"} gives 1, not 2.
std::uint32_t ScreenReaderOfPrograms(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    for (const KnownReader& reader : kReaders) {
      if (name == reader.program) return reader.code;
    }
  }
  return 0;
}

std::uint32_t ScreenReaderDetector::Detect() {
  if (!SwitchOn()) return 0;
  const auto names = RunningProgramNames(sources_.proc);
  // The switch says a reader is on, so an unreadable or empty list still reports one; a readable
  // list without a known name gives 0.
  if (!names || names->empty()) return kUnknownReader;
  return ScreenReaderOfPrograms(*names);
}
