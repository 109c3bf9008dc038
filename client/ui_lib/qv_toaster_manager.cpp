#include "client/ui_lib/qv_toaster_manager.h"

#include "client/ui_lib/popup_geometry.h"
#include "client/ui_lib/qv_app.h"

#include <algorithm>

namespace {

using platform::ui::Rect;

// Message types 0 to 12 page in one popup per type.
constexpr std::int32_t kLastPagedType = 12;

}  // namespace

QvToasterManager::~QvToasterManager() {
  // Each popup's window goes with it, unannounced.
  popups_.clear();
}

int QvToasterManager::Edge() const {
  QvApp* app = QvApp::Current();
  return app != nullptr ? app->GetPopupDesktop().edge : kEdgeBottom;
}

std::vector<QvHtm_Popup*> QvToasterManager::After(const QvHtm_Popup& popup) const {
  std::vector<QvHtm_Popup*> after;
  bool found = false;
  for (const auto& entry : popups_) {
    if (found) after.push_back(entry.get());
    if (entry.get() == &popup) found = true;
  }
  return after;
}

void QvToasterManager::Show(const QvPopupMessageParams& message) {
  if (message.type >= 0 && message.type <= kLastPagedType) {
    if (QvHtm_Popup* open = FindOpenPopup(message.type)) {
      open->AddMessage(message.CloneMessage());
      return;
    }
  }
  // A popup whose close is on the way is no longer open: it leaves room.
  const auto open =
      std::count_if(popups_.begin(), popups_.end(), [](const auto& popup) { return !popup->ClosePending(); });
  if (static_cast<std::size_t>(open) >= kMaxOpenPopups) return;
  std::unique_ptr<QvHtm_Popup> made =
      message.factory ? message.factory->CreatePopupWindow() : std::make_unique<QvHtm_Popup>();
  if (!made) return;
  QvHtm_Popup& popup = *made;
  popups_.push_back(std::move(made));
  // A popup whose window could not be made leaves at once: kept, twenty such
  // would silence every later toaster.
  if (!popup.Create(message, message.page)) RemovePopup(popup);
}

void QvToasterManager::Withdraw(const std::function<bool(const QvPopupMessageParams&)>& matches) {
  // Closing only posts the window's close: the list stays as it is meanwhile.
  for (const auto& popup : popups_) popup->WithdrawMessages(matches);
}

QvHtm_Popup* QvToasterManager::FindOpenPopup(std::int32_t type) const {
  for (const auto& popup : popups_) {
    // A popup on its way out takes no new message: it would go with it.
    if (popup->Type() == type && popup->State() != kPopupClosing && popup->State() != kPopupClosed &&
        !popup->ClosePending()) {
      return popup.get();
    }
  }
  return nullptr;
}

int QvToasterManager::GetStackingOffset(const QvHtm_Popup& popup) const {
  QvApp* app = QvApp::Current();
  if (app == nullptr) return 0;
  const Rect area = app->GetPopupDesktop().WorkArea();
  const int edge = Edge();
  int offset = 0;
  for (const auto& entry : popups_) {
    const QvHtm_Popup& other = *entry;
    const auto state = other.State();
    if (&other == &popup || state == kPopupClosed || state == kPopupCreated || state == kPopupClosing) continue;
    int distance = 0;
    if (state == kPopupSlidingIn) {
      // Where it will be once it arrived.
      const int target = other.GetSlideTarget();
      switch (edge) {
        case kEdgeTop: distance = target + other.height_ - area.y; break;
        case kEdgeLeft: distance = target + other.width_ - area.x; break;
        case kEdgeRight: distance = RightOf(area) - target; break;
        default: distance = BottomOf(area) - target; break;
      }
    } else {
      distance = other.GetDistanceFromEdge();
    }
    offset = std::max(offset, distance);
  }
  return offset;
}

void QvToasterManager::ShiftFollowingPopups(const QvHtm_Popup& popup, int amount) {
  for (QvHtm_Popup* other : After(popup)) {
    if (other->State() == kPopupShown) other->MoveTowardEdge(amount);
  }
}

void QvToasterManager::MoveSlidingTargets(const QvHtm_Popup& popup) { MoveSlidingTargets(popup, popup.Extent()); }

void QvToasterManager::MoveSlidingTargets(const QvHtm_Popup& popup, int amount) {
  for (QvHtm_Popup* other : After(popup)) {
    if (other->State() == kPopupSlidingIn) other->MoveSlideStart(amount);
  }
}

void QvToasterManager::SendBehind(QvHtm_Popup& popup) {
  if (!popup.window_) return;
  for (const auto& other : popups_) {
    if (other.get() == &popup || !other->window_ || other->State() == kPopupClosing || other->State() == kPopupClosed) {
      continue;
    }
    popup.window_->StackBelow(*other->window_);
  }
}

void QvToasterManager::RemovePopup(const QvHtm_Popup& popup) {
  const auto found = std::find_if(popups_.begin(), popups_.end(),
                                  [&](const std::unique_ptr<QvHtm_Popup>& entry) { return entry.get() == &popup; });
  if (found == popups_.end()) return;
  // Out of the list before it goes, so that nothing it does on its way finds it.
  const std::unique_ptr<QvHtm_Popup> removed = std::move(*found);
  popups_.erase(found);
  RepackFromBottom();
}

void QvToasterManager::RepackFromBottom() {
  QvApp* app = QvApp::Current();
  if (app == nullptr || Edge() != kEdgeBottom) return;
  int next_bottom = BottomOf(app->GetPopupDesktop().WorkArea());
  for (const auto& popup : popups_) {
    // A popup not (or no longer) placed takes no room in the stack.
    if (popup->State() == kPopupCreated || popup->State() == kPopupClosed) continue;
    if (popup->State() == kPopupSlidingIn) {
      // Where it is going counts, not where it is on the way: it ends in its slot.
      const int target = popup->GetSlideTarget();
      const int delta = next_bottom - (target + popup->height_);
      popup->MoveSlideStart(delta);
      next_bottom = target + delta;
      continue;
    }
    const Rect rect = popup->WindowRect();
    const int delta = next_bottom - BottomOf(rect);
    popup->ShiftIfShown(delta);
    next_bottom = rect.y + delta;
  }
}
