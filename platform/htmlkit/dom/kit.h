#pragma once

#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/css_rules.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {
class Clock;
}

namespace platform::htmlkit {

// What every document of a program shares: the clock of element timers, the
// master style sheet (the kit's own, then what the program appends) and the
// program's data loader. Set up before the first document; read-only after,
// so documents on different threads may share it.
class Kit {
 public:
  explicit Kit(platform::os::Clock& clock);

  platform::os::Clock& GetClock() const noexcept { return clock_; }

  void AppendMasterCss(std::string_view css);
  const std::string& MasterCss() const noexcept { return master_css_; }
  const std::vector<StyleRule>& MasterRules() const noexcept { return master_rules_; }

  // Answers a request the document's host left to the kit, before the kit
  // loads it over the network; nullopt when it has no such resource.
  using DataLoader = std::function<std::optional<std::string>(std::string_view url, DataKind kind)>;
  void SetDataLoader(DataLoader loader) { data_loader_ = std::move(loader); }
  const DataLoader& GetDataLoader() const noexcept { return data_loader_; }

  // Where the kit's reports go (a document cut at one of its caps): one line
  // each, without its line end, on the thread of the document that reports.
  // The standard error stream unless set.
  using ReportSink = std::function<void(std::string_view line)>;
  void SetReportSink(ReportSink sink) { report_sink_ = std::move(sink); }
  void Report(std::string_view line) const;

 private:
  platform::os::Clock& clock_;
  std::string master_css_;
  std::vector<StyleRule> master_rules_;
  DataLoader data_loader_;
  ReportSink report_sink_;
};

// The kit's own master style sheet: display defaults and the behaviors of the
// controls.
std::string_view KitMasterCss();

}  // namespace platform::htmlkit
