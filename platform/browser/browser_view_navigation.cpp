// BrowserView: its navigation decisions, with the frame they are for as far
// as the engine tells it.
#include "platform/browser/browser_view.h"

namespace platform::browser {
namespace {

// Navigations a page may keep waiting for their answer at once; more are
// refused until its next page.
constexpr std::size_t kMaxFrameUnknown = 256;

}  // namespace

NavigationFrame BrowserView::FrameOf(const std::string& url, bool new_window) {
  if (new_window) return NavigationFrame::kMain;
  // The engine asks about the program's own load before any other of the
  // main frame's, and names no frame: this one is the main frame's.
  if (!program_load_url_.empty() && url == program_load_url_) {
    program_load_url_.clear();
    return NavigationFrame::kMain;
  }
  return NavigationFrame::kUnknown;
}

bool BrowserView::DecideNavigation(const NavigationRequest& request) {
  if (client_ == nullptr) return false;
  switch (client_->OnBeforeNavigation(*this, request)) {
    case NavigationDecision::kAllow: return true;
    case NavigationDecision::kCancel: return false;
    case NavigationDecision::kAllowUntilFrameKnown:
      if (request.frame != NavigationFrame::kUnknown || frame_unknown_.size() >= kMaxFrameUnknown) return false;
      frame_unknown_.insert(request.url);
      return true;
  }
  return false;
}

bool BrowserView::DecideResponse(const std::string& url, bool main_frame) {
  // One entry a navigation: every answer of one of them is asked about.
  const auto waiting = frame_unknown_.find(url);
  if (waiting == frame_unknown_.end()) return true;
  frame_unknown_.erase(waiting);
  if (client_ == nullptr) return false;
  const NavigationRequest request{url, false, main_frame ? NavigationFrame::kMain : NavigationFrame::kSub, false};
  return client_->OnBeforeNavigation(*this, request) == NavigationDecision::kAllow;
}

}  // namespace platform::browser
