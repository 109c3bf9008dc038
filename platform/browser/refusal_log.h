#pragma once

#include "platform/browser/browser_engine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace platform::browser {

// What a refusal of this kind is called in the log: "navigation refused", ...
std::string_view RefusalLabel(Refusal kind);

// The refusal lines of one view's pages. Of each kind, the first
// kLinesPerKind of a page are written as they come and the rest only counted;
// the count becomes one line when the page goes. Once the view has written
// kLinesPerView lines, everything is counted, and one line at the view's end
// says how much went unwritten. So no page can push the log past its roll.
class RefusalLog {
 public:
  static constexpr int kLinesPerKind = 5;
  static constexpr int kLinesPerView = 200;
  using Writer = std::function<void(std::string_view line)>;

  explicit RefusalLog(Writer write) : write_(std::move(write)) {}

  // Writes "<label>: <detail>".
  void Refuse(Refusal kind, std::string_view detail);
  // The page the refusals were about has gone; `origin` is where it came from.
  void PageGone(std::string_view origin);
  // The view has gone: the page's counts and what the view left unwritten.
  void ViewGone(std::string_view origin);

 private:
  static constexpr std::size_t kKinds = static_cast<std::size_t>(Refusal::kCertificate) + 1;
  struct Count {
    int written = 0;
    std::uint64_t counted = 0;
  };
  bool Write(std::string_view line);

  Writer write_;
  std::array<Count, kKinds> page_{};
  int written_ = 0;
  std::uint64_t unwritten_ = 0;
};

}  // namespace platform::browser
