// QvHtm_Popup: its messages on the page, its size and its progress display.
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/popup_geometry.h"
#include "client/ui_lib/qv_htm_popup.h"
#include "client/ui_lib/qv_toaster_manager.h"
#include "client/ui_lib/ui_language.h"
#include "platform/htmlkit/render/view.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <string>

namespace {

using platform::htmlkit::Element;
namespace state = platform::htmlkit::state;

// Wider than this and more than this many times as wide as high, a message
// may wrap.
constexpr int kWrapWidth = 235;
constexpr float kWrapRatio = 1.6F;
// The notification list of progress values.
constexpr std::size_t kProgressNotification = 15;

// SetState takes the bits to set first and the bits to clear second, so kDisabled goes into just
// one of the two. Unlike SetHidden it does not test the element, so callers must check that it was
// found.
void SetEnabled(const Element& element, bool enabled) {
  element.SetState(enabled ? 0 : state::kDisabled, enabled ? state::kDisabled : 0);
}

// The index counts from 0 and the display from 1: index 0 of 3 messages gives "1 / 3".
std::string PageNumber(std::size_t index, std::size_t count) {
  return std::to_string(index + 1) + " / " + std::to_string(count);
}

// An element that was not found is ignored, so lookups may be passed in unchecked. To show the
// element the attribute is removed, because in HTML its mere presence hides.
void SetHidden(const Element& element, bool hidden) {
  if (!element) return;
  if (hidden) {
    element.SetAttribute("hidden", "");
  } else {
    element.RemoveAttribute("hidden");
  }
}

}  // namespace

bool QvHtm_Popup::IsContentPending() const { return false; }

// The order matters here: the message is put on the page and measured first, because BeginSlideIn
// works out the start position and the tick periods from width_ and height_.
void QvHtm_Popup::OnDocumentComplete(const Element& root) {
  if (!root || root.Parent()) return;  // a frame's document
  QvHtm_Base::OnDocumentComplete(root);
  if (const Element body = FindFirst(root, "body")) {
    // The direction is set before the message is laid out and measured.
    body.SetAttribute("dir", IsRightToLeftLanguage(UiLanguage) ? "rtl" : "ltr");
    body.SetAttribute("lang", std::to_string(UiLanguage));
  }
  ShowCurrentMessage();
  LoadRwValues(root, true);
  // At 8 pixels a step, content 160 high takes 20 steps of 10 ms. The 20000 ms do not decide the
  // first auto-close: OnShown takes that from the message's own duration.
  BeginSlideIn(200, 20000, 200, 8);
}

// Fills the page from messages_[current_index_] and then fits the window to it. An index out of
// range, as with an empty list, changes nothing. current_ stays valid when the vector grows, since
// the messages are held by pointer and do not move.
void QvHtm_Popup::ShowCurrentMessage() {
  if (current_index_ >= messages_.size()) return;
  current_ = messages_[current_index_].get();
  const std::size_t count = messages_.size();
  const Element next = FindById("next");
  const Element prev = FindById("prev");
  if (next && prev) {
    // At index 0 of 3 "next" works and "prev" does not; at index 2 it is the other way round. The
    // page number is written only from two messages on, so whoever drops to one must clear it.
    SetEnabled(next, current_index_ + 1 < count);
    SetEnabled(prev, current_index_ > 0);
    if (count >= 2) {
      if (const Element number = FindById("message_number")) number.SetText(PageNumber(current_index_, count));
    }
  }
  const Element body = FindFirst(GetRootElement(), "body");
  if (body) body.SetAttribute("style_modifier", platform::os::Utf8FromWide(GetPopupTypeName(current_->type)));
  init_page_param1 = current_->init_param;
  init_page_param2.clear();
  // "GetArg" answers for the message shown.
  init_params[current_->page] = current_->named_params;
  if (body) body.SetAttribute("init_param", platform::os::Utf8FromWide(current_->init_param));

  if (const Element content = FindById("content")) {
    const std::string text = platform::os::Utf8FromWide(current_->text);
    // The text is first laid out without wrapping, so that the width measured below is the one it
    // would take by itself.
    content.SetInnerHtml("<div id=\"text_wrapper\" style=\"white-space:nowrap;\">" + text + "</div>");
    if (body) {
      // Each flag is written as "1" or "0" for every message, so nothing of the message shown
      // before stays on the body.
      const auto flag = [&](const char* name, std::uint32_t bit) {
        body.SetAttribute(name, (current_->flags & bit) != 0 ? "1" : "0");
      };
      flag("submit", kPopupSubmit);
      flag("exclude", kPopupExclude);
      flag("show_popup", kPopupShowPopup);
      flag("more_info", kPopupMoreInfo);
      flag("twitter", kPopupTwitter);
    }
    // The layout has to take in the new markup and attributes before the wrapper is measured.
    GetDocument().Update();
    if (const Element wrapper = FindById("text_wrapper")) {
      platform::htmlkit::View& view = MeasuringView();
      const int width = view.ElementMaxWidth(wrapper);
      const int height = view.ElementHeightForWidth(wrapper, width);
      // A height of 0 gives a ratio of 1, which never wraps. Text 400 wide and 40 high has a ratio
      // of 10 and wraps; 300 by 200 has 1.5 and stays as it is.
      const float ratio = height == 0 ? 1.0F : static_cast<float>(width) / static_cast<float>(height);
      if (width > kWrapWidth && ratio > kWrapRatio) {
        // The same text goes in again without the nowrap style. FitToContent updates the layout
        // afterwards, so the window gets the wrapped size.
        wrapper.Remove();
        content.SetInnerHtml("<div id=\"text_wrapper\" >" + text + "</div>");
      }
    }
  }
  FitToContent();
  ApplyDefaultCommand();
}

void QvHtm_Popup::AddMessage(std::unique_ptr<QvPopupMessageParams> message) {
  // Past the limit the message goes (and is freed).
  if (!message || messages_.size() >= kMaxPopupMessages) return;
  // The parameter is empty once it has been moved into the vector. The reference still works,
  // because the message itself stays where it is.
  const QvPopupMessageParams& added = *message;
  messages_.push_back(std::move(message));
  if (current_ != nullptr) init_params[current_->page] = current_->named_params;
  init_page_param1 = added.init_param;
  init_page_param2.clear();
  // Before the page is complete the message is only stored; OnDocumentComplete shows the current
  // one later.
  if (!IsDocumentComplete()) return;
  const Element next = FindById("next");
  const Element prev = FindById("prev");
  // During the slide-in the message on the page stays and only "next" is enabled, since showing
  // the new one would refit the window on its way. In the other states the popup jumps to the
  // added message.
  if (state_ == kPopupSlidingIn) {
    if (next) SetEnabled(next, true);
  } else {
    current_index_ = messages_.size() - 1;
    if (prev) SetEnabled(prev, true);
  }
  for (const Element& pager : {next, prev}) {
    if (pager) pager.SetStyleAttribute("visibility", "visible");
  }
  if (const Element number = FindById("message_number")) {
    // With a second message added, this reads "1 / 2" during the slide-in and "2 / 2" otherwise.
    number.SetText(PageNumber(current_index_, messages_.size()));
  }
  if (state_ != kPopupSlidingIn) ShowCurrentMessage();
  // The added message gets its own time from now on: a duration of 5 sets 5000 ms. The test for a
  // positive value also keeps a negative one from turning into a huge unsigned period.
  if (state_ == kPopupShown && added.duration > 0) {
    SetTimer(kPopupShown, static_cast<std::uint32_t>(added.duration) * 1000U);
  }
  // A duration of 0 means that the popup stays: OnAutoCloseCheck returns at once for a sticky one.
  if (current_ != nullptr && current_->duration == 0) sticky_ = true;
}

// `matches` can be called up to three times for one message, so it must give the same answer each
// time. The case where everything goes is handled before erasing, which keeps size() - 1 below
// from wrapping round.
void QvHtm_Popup::WithdrawMessages(const std::function<bool(const QvPopupMessageParams&)>& matches) {
  if (state_ == kPopupClosed || close_posted_) return;
  const auto dropped = [&](const std::unique_ptr<QvPopupMessageParams>& message) { return matches(*message); };
  const auto count = static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(), dropped));
  if (count == 0) return;
  // Every message goes: the popup closes with them (its listener hears of the one shown).
  if (count == messages_.size()) {
    ClosePopup();
    return;
  }
  // The new index is the number of kept messages before the current one. With A, B, C, D and C
  // shown, dropping A gives 1, where C now is; dropping A and C gives 1 as well, which is D. If D
  // was shown and goes, 3 is cut to 2 and C shows.
  const auto kept_before_current = static_cast<std::size_t>(std::count_if(
      messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(std::min(current_index_, messages_.size())),
      [&](const auto& message) { return !dropped(message); }));
  std::erase_if(messages_, dropped);
  // The message shown stays when it was kept, else the one after it shows.
  current_index_ = std::min(kept_before_current, messages_.size() - 1);
  // The old pointer may refer to a message just freed, so it is replaced before the early return
  // below.
  current_ = messages_[current_index_].get();
  if (!IsDocumentComplete()) return;
  // ShowCurrentMessage writes the number only from two messages on, so the old one is cleared
  // here.
  if (messages_.size() < 2) {
    if (const Element number = FindById("message_number")) number.SetText("");
  }
  ShowCurrentMessage();
}

void QvHtm_Popup::FitToContent() {
  GetDocument().Update();
  platform::htmlkit::View& view = MeasuringView();
  const int width = view.MaxWidth();
  // The height depends on how the text breaks at this width, so the width is settled first.
  const int height = view.HeightForWidth(width);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  platform::ui::Rect rect;
  // width_ and height_ must already hold the new size while the window still has the old one. For
  // a bottom edge, growing from 100 to 140 gives -40, and a negative amount moves the others away
  // from the edge.
  const int change = GetAnchoredRect(rect);
  SetWindowPos(ClampRectToWorkArea(rect, Desktop().WorkArea()));
  // The popups beyond it move by the change, and so do the targets of those
  // on their way; a popup not placed yet takes no room among them.
  if (change != 0 && manager_ != nullptr && state_ != kPopupCreated && state_ != kPopupClosed) {
    manager_->ShiftFollowingPopups(*this, change);
    manager_->MoveSlidingTargets(*this, change);
  }
}

void QvHtm_Popup::ApplyDefaultCommand() {
  const Element panel = FindById("top_panel");
  if (!panel) return;
  const Element chosen = panel.SelectFirst("[default_command]");
  const auto visibility = chosen ? chosen.GetStyleAttribute("visibility") : std::nullopt;
  const auto command = chosen ? chosen.GetAttribute("qv_command") : std::nullopt;
  // An element without a visibility style counts as visible. Without a visible default command the
  // panel loses its own, so a click on it does not run one from earlier.
  if (chosen && (!visibility || *visibility == "visible") && command) {
    // A click anywhere on the panel runs the default command.
    panel.SetAttribute("qv_command", *command);
    // The command moves instead of being copied, and the element's own behavior is switched off,
    // which leaves the click to the panel.
    chosen.RemoveAttribute("qv_command");
    chosen.SetStyleAttribute("behavior", "none");
  } else {
    panel.RemoveAttribute("qv_command");
  }
}

// The base class gets every notification, progress included, after the popup has updated its own
// display.
void QvHtm_Popup::NotifySubscribedElements(std::size_t index, std::intptr_t value) {
  if (index == kProgressNotification) UpdateProgress(value);
  QvHtm_Base::NotifySubscribedElements(index, value);
}

// The value is either a percentage or a code: -1 is paused, -2 is stopped, and 100 or more is
// done. Anything else counts as running.
void QvHtm_Popup::UpdateProgress(std::intptr_t value) {
  const Element body = FindFirst(GetRootElement(), "body");
  if (!body) return;
  const Element resume = FindById("resume");
  const Element pause = FindById("pause");
  const Element stop = FindById("stop");
  std::string status;
  // "stop" is not touched here, so it stays as the state before left it.
  if (value == -1) {
    SetHidden(resume, false);
    SetHidden(pause, true);
    status = "paused";
  } else if (value == -2 || value >= 100) {
    SetHidden(resume, true);
    SetHidden(pause, true);
    SetHidden(stop, true);
    status = value == -2 ? "stopped" : "done";
  } else {
    SetHidden(resume, true);
    SetHidden(pause, false);
    SetHidden(stop, false);
    status = "running";
  }
  // The status kept on the body is compared first, so going from 1 to 99 percent refits the window
  // at most once. Refitting on a change is needed because the buttons shown or hidden above can
  // alter the page's size.
  if (body.AttributeOr("progress_stat") != status) {
    body.SetAttribute("progress_stat", status);
    GetDocument().Update();
    FitToContent();
  }
  // The negative codes leave the last percentage standing; 42 sets the bar to 42 and the text to
  // "42%".
  if (value >= 0) {
    if (const Element progress = FindById("progress"))
      progress.SetValue(platform::htmlkit::Value(static_cast<int>(value)));
    if (const Element percents = FindById("percents")) percents.SetText(std::to_string(value) + "%");
  }
}
