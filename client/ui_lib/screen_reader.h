#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where screen-reader detection looks; the user's session bus and /proc by default.
struct ScreenReaderSources {
  std::string session_bus_address;  // empty: the user's session bus
  std::filesystem::path proc = "/proc";
};

namespace platform::dbus {
class Bus;
}

// The lower-cased program names of the running processes in pid order;
// nullopt when the process list cannot be read.
std::optional<std::vector<std::string>> RunningProgramNames(const std::filesystem::path& proc);
// The code of the first program that is a known screen reader: the system's
// eight by executable name (2 to 9), and Orca as a reader of unknown kind (1);
// 0 for none.
std::uint32_t ScreenReaderOfPrograms(const std::vector<std::string>& names);
// Every dialog and popup asks anew (a reader may start at any time): the
// detector keeps its one session-bus connection between the questions,
// opening it again only after it failed. UI thread.
class ScreenReaderDetector {
 public:
  explicit ScreenReaderDetector(ScreenReaderSources sources = {});
  ~ScreenReaderDetector();
  ScreenReaderDetector(const ScreenReaderDetector&) = delete;
  ScreenReaderDetector& operator=(const ScreenReaderDetector&) = delete;

  // The desktop's screen-reader switch: ScreenReaderEnabled of
  // org.a11y.Status (org.a11y.Bus, /org/a11y/bus) on the session bus, read
  // within 250 ms; off without the bus, the service or an answer.
  bool SwitchOn();
  // 0 while the switch is off; 1 when the processes cannot be read; else
  // what ScreenReaderOfPrograms finds.
  std::uint32_t Detect();

 private:
  ScreenReaderSources sources_;
  std::unique_ptr<platform::dbus::Bus> bus_;
};
