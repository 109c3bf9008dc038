// QvHtm_Popup: where it goes, how it slides in and out, and its timers.
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/popup_geometry.h"
#include "client/ui_lib/qv_htm_popup.h"
#include "client/ui_lib/qv_toaster_manager.h"

#include <algorithm>

namespace {

using platform::ui::Rect;

// How often the auto-close check looks again while the pointer rests on the popup.
constexpr std::uint32_t kHoverRecheckMs = 2000;

// The right and bottom borders do not belong to the rectangle: with x 100 and width 50, 149 is
// inside and 150 is not.
bool Contains(const Rect& rect, const platform::ui::Point& point) {
  return point.x >= rect.x && point.x < RightOf(rect) && point.y >= rect.y && point.y < BottomOf(rect);
}

// A tick period: the slide time over its number of steps, never dividing by
// zero for content smaller than one step, never a period of 0 ms.
std::uint32_t TickPeriod(std::uint32_t slide_ms, int extent, std::int32_t step) {
  // 200 ms over 160 pixels in steps of 8 makes 20 steps of 10 ms. Content 5 pixels high counts as
  // one step of 200 ms, and 2000 pixels give 250 steps, whose period of 0 is raised to 1.
  const int steps = std::max(1, extent / std::max<std::int32_t>(step, 1));
  return std::max<std::uint32_t>(1, slide_ms / static_cast<std::uint32_t>(steps));
}

// A negative number would wrap to a huge period, so the caller tests for a positive one first.
std::uint32_t SecondsToMs(std::int32_t seconds) { return static_cast<std::uint32_t>(seconds) * 1000U; }

}  // namespace

// This reads the window as it stands, not width_ and height_, so it gives the room really taken on
// the screen.
int QvHtm_Popup::Extent() const {
  const Rect rect = WindowRect();
  return SlidesVertically(Desktop().edge) ? rect.height : rect.width;
}

// The target lies one full extent from the start, so it moves along whenever the start or the size
// changes. At a bottom edge a start of 1000 and a height of 160 give 840.
int QvHtm_Popup::GetSlideTarget() const {
  switch (Desktop().edge) {
    case kEdgeTop: return start_y_ + height_;
    case kEdgeLeft: return start_x_ + width_;
    case kEdgeRight: return start_x_ - width_;
    default: return start_y_ - height_;
  }
}

// The distance runs to the popup's far side and so includes its own extent. With the work area
// ending at 1000 and the window's top at 840 it is 160, and it changes while the window slides.
int QvHtm_Popup::GetDistanceFromEdge() const {
  const Rect rect = WindowRect();
  const Rect& area = work_area_;
  switch (Desktop().edge) {
    case kEdgeTop: return BottomOf(rect) - area.y;
    case kEdgeLeft: return RightOf(rect) - area.x;
    case kEdgeRight: return RightOf(area) - rect.x;
    default: return BottomOf(area) - rect.y;
  }
}

// `rect` is output only. The new size comes from width_ and height_ and the old one from the
// window, so this must run before the window is resized. At a bottom edge, going from 100 to 140
// high moves the top up by 40 and returns -40.
int QvHtm_Popup::GetAnchoredRect(Rect& rect) const {
  rect = WindowRect();
  const Rect old = rect;
  const int edge = Desktop().edge;
  rect.width = width_;
  rect.height = height_;
  if (edge == kEdgeTop) {
    rect.x = RightOf(old) - width_;  // the top-right corner stays
    return old.height - height_;
  }
  if (edge == kEdgeLeft) {
    rect.y = BottomOf(old) - height_;  // the bottom-left corner stays
    return old.width - width_;
  }
  rect.x = RightOf(old) - width_;  // the bottom-right corner stays
  rect.y = BottomOf(old) - height_;
  return edge == kEdgeRight ? old.width - width_ : old.height - height_;
}

void QvHtm_Popup::SetWindowPos(const Rect& rect) {
  if (!window_) return;
  window_->Move(rect);
  // The visible part depends on the position, so it is cut anew after every move.
  ShowSlidPart();
}

void QvHtm_Popup::ShowSlidPart() {
  if (!window_) return;
  // Only a sliding popup is cut; in the other states the limit is lifted and the whole window
  // shows.
  if (state_ != kPopupSlidingIn && state_ != kPopupClosing) {
    window_->ShowOnly(std::nullopt);
    return;
  }
  const Rect rect = WindowRect();
  switch (Desktop().edge) {
    case kEdgeTop: {
      // The line is the bottom of the start position. With a start of -100 and a height of 100 it
      // lies at 0, so a window at -60 hides its upper 60 rows and shows the lower 40. The
      // rectangle passed on counts from the window's own corner.
      const int hidden = std::clamp(start_y_ + height_ - rect.y, 0, rect.height);
      window_->ShowOnly(Rect{0, hidden, rect.width, rect.height - hidden});
      break;
    }
    case kEdgeLeft: {
      const int hidden = std::clamp(start_x_ + width_ - rect.x, 0, rect.width);
      window_->ShowOnly(Rect{hidden, 0, rect.width - hidden, rect.height});
      break;
    }
    case kEdgeRight: window_->ShowOnly(Rect{0, 0, std::clamp(start_x_ - rect.x, 0, rect.width), rect.height}); break;
    // With the start at 1000 and the window at 960, the top 40 rows show. The clamp gives nothing
    // when the window is still behind the line and the full height once it is wholly past it.
    default: window_->ShowOnly(Rect{0, 0, rect.width, std::clamp(start_y_ - rect.y, 0, rect.height)}); break;
  }
}

// The window itself does not move: the next slide-in ticks take it to the new target. The visible
// part is cut again because the line has moved.
void QvHtm_Popup::MoveSlideStart(int amount) {
  const auto [dx, dy] = TowardEdge(Desktop().edge, amount);
  start_x_ += dx;
  start_y_ += dy;
  ShowSlidPart();
}

// The window, the current position and the start move by the same amount, so a later slide-out
// still ends at the right line.
void QvHtm_Popup::MoveTowardEdge(int amount) {
  const auto [dx, dy] = TowardEdge(Desktop().edge, amount);
  Rect rect = WindowRect();
  rect.x += dx;
  rect.y += dy;
  current_x_ += dx;
  current_y_ += dy;
  start_x_ += dx;
  start_y_ += dy;
  SetWindowPos(ClampRectToWorkArea(rect, work_area_));
}

void QvHtm_Popup::ShiftIfShown(int delta) {
  // A popup sliding in is left alone, since its own ticks bring it to its target.
  if (state_ == kPopupShown) MoveTowardEdge(delta);
}

// What happens depends on the state: a new popup is placed and started, one sliding in is only
// redrawn, a shown one gets its time again, and a closing one comes back. Without a manager just
// the values are stored.
void QvHtm_Popup::BeginSlideIn(std::uint32_t slide_in_ms, std::uint32_t show_ms, std::uint32_t slide_out_ms,
                               std::int32_t step) {
  slide_in_ms_ = slide_in_ms;
  show_ms_ = show_ms;
  slide_out_ms_ = slide_out_ms;
  step_ = step;
  work_area_ = Desktop().WorkArea();
  animations_disabled_ = Desktop().AnimationsDisabled();
  const Rect area = work_area_;
  if (manager_ == nullptr) return;
  const int offset = manager_->GetStackingOffset(*this);
  const int edge = Desktop().edge;
  switch (state_) {
    case kPopupCreated: {
      const int extent = SlidesVertically(edge) ? height_ : width_;
      // The extent must already be known, so the content has to be fitted before this call.
      slide_in_tick_ = TickPeriod(slide_in_ms, extent, step);
      slide_out_tick_ = TickPeriod(slide_out_ms, extent, step);
      // The start is the window's top-left corner, so the left and top edges also subtract its own
      // size: width 300 with offset 0 starts 300 left of the area. At a bottom edge ending at
      // 1000, an offset of 160 starts it at 840, and a height of 100 makes 740 the target.
      switch (edge) {
        case kEdgeRight: start_x_ = RightOf(area) - offset, start_y_ = BottomOf(area) - height_; break;
        case kEdgeLeft: start_x_ = area.x - width_ + offset, start_y_ = BottomOf(area) - height_; break;
        case kEdgeTop: start_x_ = RightOf(area) - width_, start_y_ = area.y - height_ + offset; break;
        default: start_x_ = RightOf(area) - width_, start_y_ = BottomOf(area) - offset; break;
      }
      current_x_ = start_x_;
      current_y_ = start_y_;
      // Placed: a toaster started before its first tick stacks beyond it,
      // and it shows only what has come out.
      state_ = kPopupSlidingIn;
      // The window is moved and cut before it is shown. At the start position the visible part has
      // no extent, so nothing flashes up.
      SetWindowPos(Rect{current_x_, current_y_, width_, height_});
      if (window_) window_->Show();
      SetTimer(kPopupSlidingIn, slide_in_tick_);
      break;
    }
    case kPopupSlidingIn: Redraw(); break;
    case kPopupShown:
      Redraw();
      // This time comes from the caller, not from the duration of the message.
      SetTimer(kPopupShown, show_ms);
      break;
    case kPopupClosing: {
      // Shown again while closing: back at the edge, without stacking.
      KillTimer(kPopupClosing);
      SetTimer(kPopupShown, show_ms);
      // At a top or bottom edge only y changes, since the slide never moved x.
      switch (edge) {
        case kEdgeRight: current_x_ = RightOf(area) - width_, current_y_ = BottomOf(area) - height_; break;
        case kEdgeLeft: current_x_ = area.x, current_y_ = BottomOf(area) - height_; break;
        case kEdgeTop: current_y_ = area.y; break;
        default: current_y_ = BottomOf(area) - height_; break;
      }
      // The state changes before the move, so that SetWindowPos shows the whole window again.
      state_ = kPopupShown;
      SetWindowPos(Rect{current_x_, current_y_, width_, height_});
      Redraw();
      break;
    }
    default: break;
  }
}

void QvHtm_Popup::Redraw() {
  if (window_) window_->Redraw();
  QvHtm_Base::Redraw();
}

// A timer's id is the state it runs in. False tells the caller that the id is not one of the
// popup's.
bool QvHtm_Popup::OnPopupTimer(std::uintptr_t id) {
  switch (id) {
    case kPopupSlidingIn: OnSlideInTick(); return true;
    case kPopupShown: OnAutoCloseCheck(); return true;
    case kPopupClosing: OnSlideOutTick(); return true;
    default: return false;
  }
}

void QvHtm_Popup::OnSlideInTick() {
  state_ = kPopupSlidingIn;
  const int target = GetSlideTarget();
  const Rect& area = work_area_;
  const int edge = Desktop().edge;
  // Along the slide axis, toward the target: from either side, since the
  // target moves when the popups below it grow, shrink or go.
  int& position = SlidesVertically(edge) ? current_y_ : current_x_;
  // Without animations the first tick jumps to the target and ends the slide.
  if (animations_disabled_) {
    position = target;
    OnShown();
  } else if (position != target) {
    // The step stops at the target: from 845 toward 840 a step of 8 would reach 837, so 840 is
    // taken. Arrival is noticed one tick later, when the position already equals the target.
    position = position < target ? std::min(position + step_, target) : std::max(position - step_, target);
  } else {
    OnShown();
  }
  if (edge == kEdgeTop || edge == kEdgeLeft) {
    // A stack too long for the work area is stopped here: at the top and left edges by its far
    // side, at the others by coordinate 0. The popup then counts as shown, though short of its
    // target.
    const int limit = edge == kEdgeTop ? BottomOf(area) - height_ : RightOf(area) - width_;
    if (position > limit) {
      position = limit;
      OnShown();
    }
  } else if (position < 0) {
    position = 0;
    OnShown();
  }
  // The move comes last, so when OnShown has just changed the state the window is shown whole.
  SetWindowPos(Rect{current_x_, current_y_, width_, height_});
}

void QvHtm_Popup::OnShown() {
  KillTimer(kPopupSlidingIn);
  // A positive duration starts the auto-close timer and 0 makes the popup sticky. A negative one
  // does neither, and type 4 skips both.
  if (type_ != 4 && current_ != nullptr) {
    if (current_->duration > 0) {
      SetTimer(kPopupShown, SecondsToMs(current_->duration));
    } else if (current_->duration == 0) {
      sticky_ = true;
    }
  }
  state_ = kPopupShown;
  ShowSlidPart();
  NotifyWinEvent(EVENT_OBJECT_SHOW, GetHwnd(), 0, 0);
  // Taking the focus pulls the keyboard away from the window in use, so it happens only with
  // accessibility running.
  if (accessibility_initialised && window_) window_->TakeFocus();
}

void QvHtm_Popup::OnAutoCloseCheck() {
  // Sticky popups and those of type 9 do not close by this check.
  if (sticky_ || type_ == 9) return;
  const auto cursor = Desktop().CursorPosition();
  // Without a known pointer position the popup counts as not hovered and closes.
  if (cursor && Contains(WindowRect(), *cursor)) {
    SetTimer(kPopupShown, kHoverRecheckMs);
    return;
  }
  KillTimer(kPopupShown);
  BeginClosing();
}

void QvHtm_Popup::BeginClosing() {
  // The popup goes behind the others before its first slide-out tick.
  if (manager_ != nullptr) manager_->SendBehind(*this);
  state_ = kPopupClosing;
  SetTimer(kPopupClosing, slide_out_tick_);
}

void QvHtm_Popup::OnSlideOutTick() {
  state_ = kPopupClosing;
  const auto [dx, dy] = TowardEdge(Desktop().edge, step_);
  current_x_ += dx;
  current_y_ += dy;
  // Without animations the popup finishes at once, with its position back at the start.
  if (animations_disabled_) {
    current_x_ = start_x_;
    current_y_ = start_y_;
    FinishClosing();
    return;
  }
  // Just the axis and direction of the movement count. The test allows for passing the start,
  // because the step need not divide the extent: at 8 a step, 100 pixels end with the 13th step,
  // at 104.
  const bool at_start = (dx < 0 && current_x_ <= start_x_) || (dx > 0 && current_x_ >= start_x_) ||
                        (dy < 0 && current_y_ <= start_y_) || (dy > 0 && current_y_ >= start_y_);
  if (at_start) {
    // The window is not moved for this last step, since finishing hides it.
    FinishClosing();
    return;
  }
  SetWindowPos(Rect{current_x_, current_y_, width_, height_});
  // The popups stacked beyond follow toward the edge step by step.
  if (manager_ != nullptr) manager_->ShiftFollowingPopups(*this, step_);
}

void QvHtm_Popup::FinishClosing() {
  KillTimer(kPopupClosing);
  // With keep_open false this takes the branch that hides the window and posts its close.
  RestartTimers(false, 0);
}

void QvHtm_Popup::RestartTimers(bool keep_open, std::uint32_t period_ms) {
  // The state doubles as the timer id, so this must come before the state changes.
  if (state_ == kPopupSlidingIn || state_ == kPopupShown || state_ == kPopupClosing) KillTimer(state_);
  if (manager_ != nullptr) manager_->MoveSlidingTargets(*this);
  // A popup already closing goes even when asked to stay open.
  if (!keep_open || state_ == kPopupClosing) {
    // It goes where it is: a window here has no size of 0 to vanish by.
    if (window_) window_->Hide();
    // In this state FitToContent no longer moves the other popups, and close_posted_ makes
    // WithdrawMessages return at once.
    state_ = kPopupCreated;
    close_posted_ = true;
    PostClose();
  } else if (period_ms != 0) {
    show_ms_ = period_ms;
    SetTimer(kPopupShown, period_ms);
    state_ = kPopupShown;
    ShowSlidPart();
  } else {
    // Asked to stay open but given no period, the popup starts to slide out.
    BeginClosing();
  }
}

void QvHtm_Popup::ClosePopup() {
  // A popup closes once: a second click must not move the others again.
  if (state_ == kPopupClosed) return;
  int extent = Extent();
  if (state_ == kPopupClosing) {
    // Sliding out, the others followed it step by step: they move by what remains.
    const int slid = SlidesVertically(Desktop().edge) ? std::abs(current_y_ - GetSlideTarget())
                                                      : std::abs(current_x_ - GetSlideTarget());
    extent = std::max(0, extent - slid);
  }
  if (manager_ != nullptr) {
    manager_->ShiftFollowingPopups(*this, extent);
    manager_->MoveSlidingTargets(*this);
  }
  state_ = kPopupClosed;
  // All three timers are stopped, whatever the state was: a late tick would set the state back to
  // sliding and undo the close.
  for (const auto id : {kPopupSlidingIn, kPopupShown, kPopupClosing}) KillTimer(id);
  // The others already took its place: it shows no more while its close is on the way.
  if (window_) window_->Hide();
  close_posted_ = true;
  PostClose();
}
