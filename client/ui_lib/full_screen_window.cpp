/*
 * Answers which window, if any, fills a monitor in front of the user. Find asks for the foreground
 * window once and passes it through IsFullScreen, which tests one window's facts and area and then
 * lets IsInFront link it to the foreground. The last answer is kept in found_ and tried again
 * first, so successive calls can give the same window even if another one also counts.
 */
#include "client/ui_lib/full_screen_window.h"

#include "client/ui_lib/qv_app.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using platform::ui::Rect;
using platform::ui::TopLevelId;

// How far up the owners of the foreground window are followed (owner chains
// are short; a loop of transient windows must not hold the UI thread).
constexpr std::size_t kMaxOwnerSteps = 64;

// Edges may coincide or overhang. On a monitor at (0, 0) of 1920x1080, a window at y = 30 with
// height 1050 reaches the bottom but fails, as 30 > 0.
bool Covers(const Rect& window, const Rect& monitor) {
  return window.x <= monitor.x && window.y <= monitor.y && window.x + window.width >= monitor.x + monitor.width &&
         window.y + window.height >= monitor.y + monitor.height;
}

}  // namespace

FullScreenDetector::FullScreenDetector(std::shared_ptr<platform::ui::TopLevelWindows> windows)
    : windows_(std::move(windows)) {}

TopLevelId FullScreenDetector::Find() {
  if (!windows_) return 0;
  const TopLevelId foreground = windows_->Foreground();
  if (found_ != 0 && IsFullScreen(found_, foreground)) return found_;
  found_ = 0;
  for (const TopLevelId window : windows_->StackingOrder()) {
    if (IsFullScreen(window, foreground)) {
      found_ = window;
      break;
    }
  }
  return found_;
}

bool FullScreenDetector::IsFullScreen(TopLevelId window, TopLevelId foreground) {
  if (!windows_ || window == 0 || window == windows_->Desktop()) return false;
  const auto facts = windows_->Describe(window);
  // A hidden window covers nothing the user sees.
  if (!facts || !facts->viewable || facts->desktop_type) return false;
  return Covers(facts->rect, facts->monitor) && IsInFront(window, foreground);
}

bool FullScreenDetector::IsInFront(TopLevelId window, TopLevelId foreground) {
  if (foreground == 0) return false;
  if (window == foreground || windows_->SameProgram(window, foreground)) return true;
  // The foreground window's owners, breadth first.
  std::vector<TopLevelId> seen{foreground};
  // The list grows while it is walked, hence an index and not an iterator. Windows already seen
  // are not added again, so two windows owning each other end the walk after two steps.
  for (std::size_t next = 0; next < seen.size() && seen.size() <= kMaxOwnerSteps; ++next) {
    for (const TopLevelId owner : windows_->Owners(seen[next])) {
      if (owner == window) return true;
      if (std::find(seen.begin(), seen.end(), owner) == seen.end()) seen.push_back(owner);
    }
  }
  return false;
}

TopLevelId FindFullScreenWindow() {
  QvApp* app = QvApp::Current();
  return app != nullptr ? app->GetFullScreenDetector().Find() : 0;
}
