#pragma once

#include "platform/browser/browser_engine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace platform::browser {

// What a refusal of this kind is called in the log: "navigation refused", ...
std::string_view RefusalLabel(Refusal kind);

// The refusal lines of one view's pages. Of each kind, the first
// kLinesPerKind of a page are written as they come and the rest only counted;
// the count becomes one line when the page goes. The views of one window (its
// main view and its pop-ups) share kLinesPerWindow lines: once they are
// written, everything is counted, and one line at a view's end says how much
// went unwritten. So no page can push the log past its roll.
class RefusalLog {
 public:
  static constexpr int kLinesPerKind = 5;
  static constexpr int kLinesPerWindow = 200;
  using Writer = std::function<void(std::string_view line)>;

  // The log of a window's first view, with the window's allowance.
  explicit RefusalLog(Writer write);
  // The log of another view of the same window: pages of its own, the
  // window's allowance.
  RefusalLog ForAnotherView() const;

  // Writes "<label>: <detail>".
  void Refuse(Refusal kind, std::string_view detail);
  // The page the refusals were about has gone; `origin` is where it came from.
  void PageGone(std::string_view origin);
  // The view has gone: the page's counts and what the window left unwritten.
  void ViewGone(std::string_view origin);

 private:
  struct Allowance {
    Writer write;
    int written = 0;
    std::uint64_t unwritten = 0;
  };
  static constexpr std::size_t kKinds = static_cast<std::size_t>(Refusal::kLoadFailure) + 1;
  struct Count {
    int written = 0;
    std::uint64_t counted = 0;
  };
  explicit RefusalLog(std::shared_ptr<Allowance> window) : window_(std::move(window)) {}
  bool Write(std::string_view line);

  std::shared_ptr<Allowance> window_;
  std::array<Count, kKinds> page_{};
};

}  // namespace platform::browser
