// BrowserView: its navigation decisions, with the frame they are for as far
// as the engine tells it.
#include "platform/browser/browser_log.h"
#include "platform/browser/browser_view.h"

#include <utility>

namespace platform::browser {

NavigationRequest BrowserView::RequestFor(std::string url, bool new_window, bool gesture) {
  NavigationRequest request{std::move(url), new_window, NavigationFrame::kUnknown, gesture};
  if (new_window) {
    request.frame = NavigationFrame::kMain;
    // The engine calls a page's whole run of window.open in one click a
    // user's gesture: the click allows the page one window.
    request.user_click = gesture && input_credit_;
  } else if (!program_load_url_.empty() && request.url == program_load_url_) {
    // The engine asks about the program's own load before any other of the
    // main frame's, and names no frame: this one is the main frame's.
    program_load_url_.clear();
    request.frame = NavigationFrame::kMain;
    request.program_load = true;
  }
  return request;
}

bool BrowserView::DecideNavigation(const NavigationRequest& request) {
  if (client_ == nullptr) return false;
  if (!MayLoadWithoutFilter(request.url)) {
    LogRefusal(Refusal::kNavigation, OriginOf(request.url));
    return false;
  }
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
  return client_ != nullptr && MayLoadWithoutFilter(url) &&
         client_->OnBeforeNavigation(*this, NavigationRequest{url, false, frame, false}) == NavigationDecision::kAllow;
}

}  // namespace platform::browser
