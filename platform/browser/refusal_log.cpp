#include "platform/browser/refusal_log.h"

#include <string>

namespace platform::browser {

std::string_view RefusalLabel(Refusal kind) {
  switch (kind) {
    case Refusal::kPageMessage: return "page message refused";
    case Refusal::kStaleMessage: return "page message dropped";
    case Refusal::kNavigation: return "navigation refused";
    case Refusal::kRequest: return "request refused";
    case Refusal::kOpenOutside: return "opening outside refused";
    case Refusal::kPermission: return "permission refused";
    case Refusal::kCertificate: return "certificate refused";
    case Refusal::kPopup: return "pop-up refused";
    case Refusal::kLoadFailure: return "load failed";
  }
  return "refused";
}

RefusalLog::RefusalLog(Writer write) : window_(std::make_shared<Allowance>(Allowance{std::move(write)})) {}

RefusalLog RefusalLog::ForAnotherView() const { return RefusalLog(window_); }

bool RefusalLog::Write(std::string_view line) {
  if (window_->written >= kLinesPerWindow) {
    ++window_->unwritten;
    return false;
  }
  ++window_->written;
  if (window_->write) window_->write(line);
  return true;
}

void RefusalLog::Refuse(Refusal kind, std::string_view detail) {
  Count& count = page_[static_cast<std::size_t>(kind)];
  if (count.written < kLinesPerKind && Write(std::string(RefusalLabel(kind)) + ": " + std::string(detail))) {
    ++count.written;
  } else if (count.written >= kLinesPerKind) {
    ++count.counted;
  }
}

void RefusalLog::PageGone(std::string_view origin) {
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    if (page_[kind].counted != 0) {
      Write(std::string(RefusalLabel(static_cast<Refusal>(kind))) + ": " + std::to_string(page_[kind].counted) +
            " more from " + std::string(origin));
    }
  }
  page_ = {};
}

void RefusalLog::ViewGone(std::string_view origin) {
  PageGone(origin);
  if (window_->unwritten == 0) return;
  // The one line beyond the window's share.
  if (window_->write) {
    window_->write("refusals not logged: " + std::to_string(window_->unwritten) + " of a window last showing " +
                   std::string(origin));
  }
  window_->unwritten = 0;
}

}  // namespace platform::browser
