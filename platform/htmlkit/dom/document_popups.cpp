/*
 * Keeps the open popups of all nested documents in one list on the top document, and marks each
 * popup's element with a state flag. List and flag are changed before the ready or dismissed event
 * is sent, so a handler sees the finished state.
 */
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/node.h"

#include <algorithm>

namespace platform::htmlkit {

bool Document::ShowPopup(const Element& popup, const Element& anchor, int placement) {
  if (!popup.IsAttached()) return false;
  Document& top = Top();
  auto found = std::find_if(top.popups_.begin(), top.popups_.end(),
                            [&popup](const PopupInfo& info) { return info.popup == popup; });
  // Showing an open popup again just moves it: no second entry and no second ready event.
  if (found != top.popups_.end()) {
    found->anchor = anchor;
    found->placement = placement;
    MarkChanged();
    return true;
  }
  top.popups_.push_back({popup, anchor, placement});
  popup.Raw()->state |= state::kPopup;
  popup.GetDocument()->MarkChanged();
  popup.SendEvent(event::kPopupReady, anchor);
  return true;
}

bool Document::HidePopup(const Element& popup) {
  Document& top = Top();
  const auto found = std::find_if(top.popups_.begin(), top.popups_.end(),
                                  [&popup](const PopupInfo& info) { return info.popup == popup; });
  if (found == top.popups_.end()) return false;
  // Copied before the erase, because the dismissed event still needs it.
  const Element anchor = found->anchor;
  top.popups_.erase(found);
  // A popup that left its document is still taken off the list, but gets no event.
  if (!popup.IsAttached()) return true;
  popup.Raw()->state &= ~state::kPopup;
  popup.GetDocument()->MarkChanged();
  popup.SendEvent(event::kPopupDismissed, anchor);
  return true;
}

std::vector<PopupInfo> Document::Popups() const {
  std::vector<PopupInfo> shown;
  for (const auto& info : Top().popups_) {
    if (info.popup.IsAttached()) shown.push_back(info);
  }
  return shown;
}

}  // namespace platform::htmlkit
