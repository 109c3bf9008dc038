/*
 * Gathers the session, screen and processor facts that decide whether pages animate, and applies
 * the thresholds to them. The decision and the cpuinfo parser work only on their arguments; the
 * live values come from the platform calls and /proc.
 */
#include "client/ui_lib/system_facts.h"

#include "platform/os/login_sessions.h"
#include "platform/ui/screen.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

bool AnimationsDisabled(const AnimationFacts& facts) {
  // An unknown speed (-1) or 0 does not count as slow.
  return facts.remote_session || facts.screen_height < 701 || (facts.processor_mhz >= 1 && facts.processor_mhz <= 600);
}

AnimationFacts CurrentAnimationFacts() {
  return AnimationFacts{platform::os::IsCallerSessionRemote(), platform::ui::ScreenRect().height, ProcessorMhz()};
}

int ProcessorMhzFromCpuInfo(std::string_view cpuinfo) {
  while (!cpuinfo.empty()) {
    const auto end = cpuinfo.find('\n');
    std::string_view line = cpuinfo.substr(0, end);
    cpuinfo.remove_prefix(end == std::string_view::npos ? cpuinfo.size() : end + 1);
    if (!line.starts_with("cpu MHz")) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    line.remove_prefix(colon + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    int mhz = 0;
    // Parsing stops at the decimal point: "cpu MHz : 2400.000" gives 2400. A line without a number
    // is passed over for the next one.
    const auto [rest, status] = std::from_chars(line.data(), line.data() + line.size(), mhz);
    if (status == std::errc() && rest != line.data()) return mhz;
  }
  return -1;
}

int ProcessorMhz() {
  static const int mhz = [] {
    std::ifstream file("/proc/cpuinfo");
    std::ostringstream text;
    text << file.rdbuf();
    return ProcessorMhzFromCpuInfo(text.str());
  }();
  return mhz;
}
