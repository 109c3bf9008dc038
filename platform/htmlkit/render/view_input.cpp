/*
 * Turns pointer, wheel and key input into document events, and supplies default actions where no
 * handler took them. Each pointer call first finds its target with ElementAt, and all but the
 * wheel then bring the hover chain up to date. MouseDown stores the pressed element, which
 * receives moves until MouseUp clears it. hover_chain_ runs from the innermost element outward and
 * also decides the cursor.
 */
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/events.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/mirror.h"
#include "platform/htmlkit/render/view.h"

#include <algorithm>

namespace platform::htmlkit {
namespace {

// Pixels for one wheel step. The sign is turned when scrolling: 2 steps give a dy of -80, towards
// the top.
constexpr int kWheelStep = 40;

// Innermost first, which Hovered relies on when it takes the front. An empty target gives an empty
// chain.
std::vector<Element> Chain(const Element& target) {
  std::vector<Element> chain;
  for (Element at = target; at; at = at.Parent()) chain.push_back(at);
  return chain;
}

bool Contains(const std::vector<Element>& chain, const Element& element) {
  return std::find(chain.begin(), chain.end(), element) != chain.end();
}

}  // namespace

Element View::Hovered() const { return hover_chain_.empty() ? Element() : hover_chain_.front(); }

void View::UpdateHover(const Element& target) {
  const Element old = Hovered();
  if (old == target) return;
  const std::vector<Element> chain = Chain(target);
  for (const Element& element : hover_chain_) {
    // Ancestors shared by the old and new chains keep their hover state, so moving between two
    // children does not switch their parent off and on.
    if (!Contains(chain, element)) element.SetState(0, state::kHover);
  }
  for (const Element& element : chain) element.SetState(state::kHover, 0);
  // Stored before the events go out, so a handler that asks for Hovered gets the new element.
  hover_chain_ = chain;
  // The old element may have been removed from the document since the last move; it then gets no
  // leave event.
  if (old.IsAttached()) {
    MouseEvent leave{mouse::kLeave, old, 0, 0, 0, 0, 0};
    document_.DispatchMouse(leave);
  }
  if (target.IsAttached()) {
    MouseEvent enter{mouse::kEnter, target, 0, 0, 0, 0, 0};
    document_.DispatchMouse(enter);
  }
}

bool View::MouseMove(Point point, std::uint32_t key_state) {
  const Element target = ElementAt(point);
  UpdateHover(target);
  // While a button is held the pressed element gets the moves even when the pointer is outside it,
  // as dragging needs. Hover still follows what lies under the pointer.
  const Element receiver = pressed_.IsAttached() ? pressed_ : target;
  if (!receiver) return false;
  MouseEvent event{mouse::kMove, receiver, point.x, point.y, 0, key_state, 0};
  return document_.DispatchMouse(event);
}

bool View::MouseDown(Point point, std::uint32_t buttons, std::uint32_t key_state, bool double_click) {
  Layout();
  const bool in_popup = std::any_of(popups_.begin(), popups_.end(),
                                    [point](const PopupLayer& layer) { return layer.rect.Contains(point); });
  Element target = ElementAt(point);
  if (!in_popup) {
    // A press anywhere else closes the popups and open lists.
    for (const PopupLayer& layer : std::vector<PopupLayer>(popups_)) {
      if (layer.list) {
        // A press on the drop-down itself does not close its list here, and likewise a press on a
        // popup's anchor below; otherwise the owner's own handling of the press would find it
        // already closed. The loop uses a copy because a layout set off by these changes refills
        // popups_.
        if (layer.owner != target && !Contains(Chain(target), layer.owner)) layer.owner.SetState(0, state::kExpanded);
      } else if (!Contains(Chain(target), layer.anchor)) {
        document_.HidePopup(layer.owner);
      }
    }
  }
  // Closing popups can take the target out of the document, so it is checked again before use.
  if (!target.IsAttached()) target = document_.Root();
  UpdateHover(target);
  // Pressing a focusable element focuses it before its behavior sees the press.
  for (Element at = target; at; at = at.Parent()) {
    if (document_.IsFocusable(at)) {
      document_.SetFocus(at, false);
      break;
    }
  }
  // Set before the dispatch, so the press is on record while handlers run.
  pressed_ = target;
  MouseEvent event{double_click ? mouse::kDoubleClick : mouse::kDown, target, point.x, point.y, buttons, key_state, 0};
  return document_.DispatchMouse(event);
}

bool View::MouseUp(Point point, std::uint32_t buttons, std::uint32_t key_state) {
  const Element under = ElementAt(point);
  UpdateHover(under);
  const Element target = pressed_.IsAttached() ? pressed_ : under;
  // Cleared before the dispatch, so moves that follow go to the element under the pointer again.
  pressed_ = Element();
  if (!target) return false;
  // The release goes to the element under the pointer, so that menus see the
  // item it was released on; a pressed button sees it too.
  MouseEvent event{mouse::kUp, under ? under : target, point.x, point.y, buttons, key_state, 0};
  bool handled = document_.DispatchMouse(event);
  // The pressed element gets its own release only if the pointer ended outside it. A release on
  // the element or on a child of it sends just the one event.
  if (target != under && !Contains(Chain(under), target)) {
    MouseEvent release{mouse::kUp, target, point.x, point.y, buttons, key_state, 0};
    // The dispatch stands first so that it runs even when the first event was handled.
    handled = document_.DispatchMouse(release) || handled;
  }
  return handled;
}

bool View::MouseWheel(Point point, int steps, std::uint32_t key_state) {
  const Element target = ElementAt(point);
  if (!target) return false;
  MouseEvent event{mouse::kWheel, target, point.x, point.y, 0, key_state, steps};
  if (document_.DispatchMouse(event)) return true;
  // Over a popup the wheel scrolls the popup, never the page behind it.
  for (std::size_t index = popups_.size(); index > 0; --index) {
    // Returns whatever ScrollPopup says, so a popup already at its end does not pass the wheel on
    // to the page.
    if (popups_[index - 1].rect.Contains(point)) return ScrollPopup(index - 1, -steps * kWheelStep);
  }
  return ScrollBy(target, 0, -steps * kWheelStep);
}

void View::MouseLeave() {
  // MouseUp settles the hover later, once the press is over.
  if (pressed_.IsAttached()) return;  // the press keeps the pointer's elements
  UpdateHover(Element());
}

bool View::Key(std::uint32_t code, std::uint32_t key_code, std::uint32_t key_state) {
  Element target = document_.FocusElement();
  // An open popup menu takes the keys (arrows, Enter, Escape), as a menu opened from the keyboard must.
  if (const auto shown = document_.Popups(); !shown.empty()) target = shown.back().popup;
  if (!target) target = document_.Root();
  KeyEvent event{code, target, key_code, key_state};
  if (document_.DispatchKey(event)) return true;
  // The default actions below belong to the press alone; without this, releasing Tab would move
  // the focus a second time.
  if (code != key::kDown) return false;
  if (key_code == key::kTab) {
    const Element next = document_.NextTabStop(document_.FocusElement(), (key_state & key::kShiftPressed) != 0);
    if (!next) return false;
    document_.SetFocus(next, true);
    ScrollIntoView(next);
    return true;
  }
  if (key_code == key::kEscape) {
    // Closes only the last layer, so nested popups go one per press. The layers are a copy, so
    // `last` stays valid while its popup is being hidden.
    const auto layers = PopupLayers();
    if (layers.empty()) return false;
    const PopupLayer& last = layers.back();
    if (last.list) {
      last.owner.SetState(0, state::kExpanded);
    } else {
      document_.HidePopup(last.owner);
    }
    return true;
  }
  return false;
}

std::string View::Cursor() {
  for (const Element& element : hover_chain_) {
    if (!element.IsAttached()) continue;
    // "auto" and "inherit" leave the choice to the next ancestor: a span with "auto" inside a link
    // with "pointer" gives "pointer".
    if (auto cursor = element.ComputedStyle("cursor"); cursor && *cursor != "auto" && *cursor != "inherit") {
      return *cursor;
    }
  }
  return "default";
}

bool View::RunPending() {
  // Kept in two variables because joining the calls with || would skip the timers whenever an
  // event had run.
  const bool posted = document_.ProcessPostedEvents();
  const bool timers = document_.FireDueTimers();
  return posted || timers;
}

}  // namespace platform::htmlkit
