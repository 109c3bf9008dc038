// BrowserView: its navigation decisions, with the frame they are for as far
// as the engine tells it.
#include "platform/browser/browser_view.h"

namespace platform::browser {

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
    case NavigationDecision::kAllowUntilFrameKnown: return request.frame == NavigationFrame::kUnknown;
  }
  return false;
}

bool BrowserView::DecideResponse(const std::string& url, bool main_frame) {
  // Every answer is asked about, not only those of navigations let on until
  // their frame was known: the engine tells neither which navigation a
  // redirect continues nor when a frame's navigation fails, so nothing kept
  // for such a navigation could be let go in time.
  if (!AskKnowingFrame(url, main_frame ? NavigationFrame::kMain : NavigationFrame::kSub)) return false;
  if (main_frame) main_answer_ = url;
  return true;
}

bool BrowserView::AskKnowingFrame(const std::string& url, NavigationFrame frame) {
  return client_ != nullptr &&
         client_->OnBeforeNavigation(*this, NavigationRequest{url, false, frame, false}) == NavigationDecision::kAllow;
}

}  // namespace platform::browser
