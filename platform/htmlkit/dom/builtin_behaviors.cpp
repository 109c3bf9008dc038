/*
 * Turns mouse, key, focus and method-call events on an element into state bits and behavior
 * events, one handler class per kind of control. A handler keeps next to nothing itself: what is
 * checked, current or expanded lives in the element's state, which is changed before the event
 * that reports it is sent. Returning true consumes an input event, false leaves it to others.
 * MakeBuiltinBehavior picks the handler for a behavior name, and ControlTypeOfBehavior maps the
 * same names to control types, so the two lists have to be kept in step.
 */
#include "platform/htmlkit/dom/builtin_behaviors.h"

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/events.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/dom/text_edit.h"

#include <array>

namespace platform::htmlkit {
namespace {

struct NamedType {
  std::string_view name;
  ControlType type;
};

// "popup-menu" has a handler but no entry here, so an element with only that behavior reports
// kNone. The array size has to grow with the list, or it does not compile.
constexpr std::array<NamedType, 9> kControls = {{
    {"button", ControlType::kButton},
    {"checkbox", ControlType::kCheckBox},
    {"radio", ControlType::kRadio},
    {"select", ControlType::kSelectSingle},
    {"dropdown-select", ControlType::kDropDownSelect},
    {"edit", ControlType::kEdit},
    {"password", ControlType::kPassword},
    {"textarea", ControlType::kTextArea},
    {"progress", ControlType::kProgress},
}};

// Handlers act only in the bubbling phase and only if nobody consumed the event before. A mouse
// press arrives as 0x4 and passes; the same press while sinking is 0x8004 and is refused, so one
// press is not acted on twice.
bool Unhandled(std::uint32_t code) { return (code & (event::kSinking | event::kHandled)) == 0; }

// The element itself or the nearest ancestor up to `self` that matches; null
// when `target` is not inside `self`.
Element ItemWithin(const Element& self, const Element& target, std::string_view selector) {
  // Meeting `self` before any match gives null, so the control never counts as its own item. The
  // inner walk then confirms that the match really lies below `self`.
  for (Element at = target; at; at = at.Parent()) {
    if (at == self) return {};
    if (at.Matches(selector)) {
      for (Element up = at.Parent(); up; up = up.Parent()) {
        if (up == self) return at;
      }
      return {};
    }
  }
  return {};
}

// Buttons and everything clicked like one: pressed with the main button or
// Space/Enter, clicked on release while the pointer is still over it.
class ButtonBehavior : public EventHandler {
 public:
  std::uint32_t Subscription() const override { return group::kMouse | group::kKey | group::kMethodCall; }

  bool OnMouse(const Element& self, MouseEvent& event) override {
    if (!Unhandled(event.code)) return false;
    const std::uint32_t code = event::Base(event.code);
    if (code == mouse::kDown && (event.buttons & button::kMain) != 0) {
      // A disabled button swallows the press without setting pressed_, so the release that follows
      // is not taken for a click.
      if (!self.IsEnabled()) return true;
      pressed_ = true;
      self.SetState(state::kActive, 0);
      return true;
    }
    if (code == mouse::kUp && pressed_) {
      // The pressed flag and the active state are cleared before Activate, so click handlers see
      // the button already released. A release outside the button ends the press too, but without
      // a click, because kHover is gone by then.
      pressed_ = false;
      self.SetState(0, state::kActive);
      if (self.IsEnabled() && (self.State() & state::kHover) != 0) Activate(self);
      return true;
    }
    return false;
  }

  bool OnKey(const Element& self, KeyEvent& event) override {
    if (!Unhandled(event.code) || event::Base(event.code) != key::kDown) return false;
    if (event.key_code != key::kSpace && event.key_code != key::kReturn) return false;
    if ((self.State() & state::kFocus) == 0 || !self.IsEnabled()) return false;
    Activate(self);
    return true;
  }

  // The return value is the answer to kCanClick: true for an enabled button, without clicking it.
  // kClick takes the same path as mouse and keyboard through Activate, so derived classes toggle
  // there as well.
  bool OnMethod(const Element& self, BehaviorMethod& method) override {
    if (!self.IsEnabled()) return false;
    if (method.kind == BehaviorMethodKind::kCanClick) return true;
    if (method.kind != BehaviorMethodKind::kClick) return false;
    Activate(self);
    return true;
  }

 protected:
  virtual void Activate(const Element& self) { self.SendEvent(event::kButtonClick, self); }

 private:
  bool pressed_ = false;
};

class CheckBoxBehavior final : public ButtonBehavior {
 protected:
  // SetState takes the bits to add first and the bits to clear second. The box is flipped before
  // either event goes out, so listeners read the new state, and the state change is reported ahead
  // of the click.
  void Activate(const Element& self) override {
    const bool checked = (self.State() & state::kChecked) != 0;
    self.SetState(checked ? 0 : state::kChecked, checked ? state::kChecked : 0);
    self.SendEvent(event::kButtonStateChanged, self);
    self.SendEvent(event::kButtonClick, self);
  }
};

class RadioBehavior final : public ButtonBehavior {
 protected:
  void Activate(const Element& self) override {
    // Clicking a radio that is already checked changes nothing and sends only the click.
    if ((self.State() & state::kChecked) == 0) {
      // Radios form a group by an equal, case-sensitive name across the whole document. Without a
      // name or a document there is no group, and the radio just checks itself. The others are
      // unchecked first, so no two are checked when the change event is sent.
      if (const auto name = self.GetAttribute("name"); name && self.GetDocument() != nullptr) {
        for (Element other : self.GetDocument()->Root().Select("[name]")) {
          if (other != self && other.AttributeOr("name") == *name && other.GetControlType() == ControlType::kRadio) {
            other.SetState(0, state::kChecked);
          }
        }
      }
      self.SetState(state::kChecked, 0);
      self.SendEvent(event::kButtonStateChanged, self);
    }
    self.SendEvent(event::kButtonClick, self);
  }
};

// A list of option elements: one of them is current.
class SelectBehavior : public EventHandler {
 public:
  // The focus group is requested here for DropDownBehavior, which inherits this subscription and
  // closes its list when focus is lost.
  std::uint32_t Subscription() const override { return group::kMouse | group::kKey | group::kFocus; }

  bool OnMouse(const Element& self, MouseEvent& event) override {
    if (!Unhandled(event.code) || event::Base(event.code) != mouse::kDown || !self.IsEnabled()) return false;
    if (const Element option = ItemWithin(self, event.target, "option")) {
      Choose(self, option);
      return true;
    }
    return false;
  }

  bool OnKey(const Element& self, KeyEvent& event) override {
    if (!Unhandled(event.code) || event::Base(event.code) != key::kDown || !self.IsEnabled()) return false;
    if ((self.State() & state::kFocus) == 0) return false;
    if (event.key_code != key::kUpArrow && event.key_code != key::kDownArrow) return false;
    const auto options = self.Select("option");
    if (options.empty()) return true;
    // An index equal to options.size() means that no option is current; either arrow then picks
    // the first one. Otherwise the move stops at the ends: with three options, Down on index 2
    // stays at 2 and Up on index 0 stays at 0.
    std::size_t index = options.size();
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i].State() & state::kCurrent) index = i;
    }
    if (index == options.size()) {
      index = 0;
    } else if (event.key_code == key::kUpArrow) {
      index = index > 0 ? index - 1 : 0;
    } else {
      index = index + 1 < options.size() ? index + 1 : index;
    }
    Choose(self, options[index]);
    return true;
  }

 protected:
  // Keeps at most one option current by clearing all of them before setting the new one. Choosing
  // the current option again returns early, so no selection event is sent without a change.
  static void Choose(const Element& self, const Element& option) {
    if (option.State() & state::kCurrent) return;
    for (Element other : self.Select("option")) other.SetState(0, state::kCurrent);
    Element(option).SetState(state::kCurrent, 0);
    self.SendEvent(event::kSelectSelectionChanged, option);
  }
};

// A drop-down list: clicking it opens the option list (state kExpanded),
// clicking an option there chooses it and closes the list.
class DropDownBehavior final : public SelectBehavior {
 public:
  bool OnMouse(const Element& self, MouseEvent& event) override {
    if (!Unhandled(event.code) || event::Base(event.code) != mouse::kDown) return false;
    if (!self.IsEnabled()) return true;
    const bool open = (self.State() & state::kExpanded) != 0;
    // An option counts only while the list is open; a press on a closed control opens it, wherever
    // it lands. The list is closed before the choice is made, so kUiStateChanged precedes the
    // selection event. A press beside the options toggles the list.
    if (const Element option = ItemWithin(self, event.target, "option"); option && open) {
      SetOpen(self, false);
      Choose(self, option);
      return true;
    }
    SetOpen(self, !open);
    return true;
  }

  bool OnKey(const Element& self, KeyEvent& event) override {
    // Escape and Return close an open list but do not undo a choice made with the arrow keys,
    // which takes effect at once. Other keys, and these two while the list is closed, go to the
    // base class.
    if (Unhandled(event.code) && event::Base(event.code) == key::kDown && (self.State() & state::kExpanded) != 0 &&
        (event.key_code == key::kEscape || event.key_code == key::kReturn)) {
      SetOpen(self, false);
      return true;
    }
    return SelectBehavior::OnKey(self, event);
  }

  bool OnFocus(const Element& self, FocusEvent& event) override {
    // The phase is not tested here: if the loss of focus is seen twice, SetOpen ignores the second
    // call because the state already matches. Returning false lets other handlers see the focus
    // change.
    if (event::Base(event.code) == focus::kLost && event.target == self) SetOpen(self, false);
    return false;
  }

 private:
  // Opening and closing the list is a change of the control's state the page may follow.
  static void SetOpen(const Element& self, bool open) {
    if (((self.State() & state::kExpanded) != 0) == open) return;
    self.SetState(open ? state::kExpanded : 0, open ? 0 : state::kExpanded);
    self.SendEvent(event::kUiStateChanged, self);
  }
};

// A one-line (or, for text areas, several-line) text box.
class EditBehavior final : public EventHandler {
 public:
  explicit EditBehavior(bool multiline) : multiline_(multiline) {}

  std::uint32_t Subscription() const override { return group::kKey | group::kMouse | group::kMethodCall; }

  bool OnMouse(const Element& self, MouseEvent& event) override {
    if (!Unhandled(event.code) || event::Base(event.code) != mouse::kDown) return false;
    if (self.IsEnabled() && self.GetDocument() != nullptr) self.GetDocument()->SetFocus(self);
    return true;
  }

  bool OnKey(const Element& self, KeyEvent& event) override {
    if (!Unhandled(event.code) || (self.State() & state::kFocus) == 0 || !self.IsEnabled()) return false;
    if ((self.State() & state::kReadOnly) != 0) return false;
    // The editor is created anew for each key, so this behavior holds no text or caret of its own.
    TextEdit edit(self);
    const std::uint32_t code = event::Base(event.code);
    bool changed = false;
    if (code == key::kChar) {
      // Both line-end characters are stored as a single '\n'. A one-line box leaves them
      // unconsumed, so Return stays available to other handlers.
      if (event.key_code == '\r' || event.key_code == '\n') {
        if (!multiline_) return false;
        changed = edit.Insert(U'\n');
      } else if (event.key_code >= 0x20 && event.key_code != 0x7F && (event.key_state & key::kControlPressed) == 0) {
        changed = edit.Insert(static_cast<char32_t>(event.key_code));
      } else {
        return false;
      }
    } else if (code == key::kDown) {
      // Caret keys leave `changed` false, so they are consumed without a value event. The same
      // holds for a deletion that reports no change.
      switch (event.key_code) {
        case key::kBack: changed = edit.DeleteBackward(); break;
        case key::kDelete: changed = edit.DeleteForward(); break;
        case key::kLeft: edit.MoveCaret(-1); break;
        case key::kRight: edit.MoveCaret(1); break;
        case key::kHome: edit.MoveCaretToEnd(false); break;
        case key::kEnd: edit.MoveCaretToEnd(true); break;
        default: return false;
      }
    } else {
      return false;
    }
    if (changed) self.SendEvent(event::kEditValueChanged, self);
    return true;
  }

  bool OnMethod(const Element& self, BehaviorMethod& method) override {
    if (method.kind != BehaviorMethodKind::kSetTextSelection) return false;
    TextEdit(self).Select(method.selection_start, method.selection_end);
    return true;
  }

 private:
  bool multiline_;
};

// Progress bars take no input; the behavior gives them their control type.
class InertBehavior final : public EventHandler {
 public:
  std::uint32_t Subscription() const override { return 0; }
};

// Menus and popups: hovering an item makes it current, clicking it sends
// MENU_ITEM_CLICK and closes the popup.
class PopupMenuBehavior final : public EventHandler {
 public:
  std::uint32_t Subscription() const override { return group::kMouse | group::kKey; }

  bool OnMouse(const Element& self, MouseEvent& event) override {
    if (!Unhandled(event.code)) return false;
    // Disabled items are neither highlighted nor clicked, and events on them are left unconsumed.
    const Element item = ItemWithin(self, event.target, "li, option");
    if (!item || !item.IsEnabled()) return false;
    const std::uint32_t code = event::Base(event.code);
    // Moves are not consumed, so other handlers can still follow the pointer.
    if (code == mouse::kMove || code == mouse::kEnter) {
      MakeCurrent(self, item);
      return false;
    }
    // An item is activated by the release alone; no earlier press on it is required, so a press
    // elsewhere may be dragged onto an item and let go there.
    if (code == mouse::kUp) {
      Activate(self, item);
      return true;
    }
    return code == mouse::kDown;
  }

  bool OnKey(const Element& self, KeyEvent& event) override {
    if (!Unhandled(event.code) || event::Base(event.code) != key::kDown || (self.State() & state::kPopup) == 0) {
      return false;
    }
    const auto items = self.Select("li, option");
    // As in the select list, items.size() stands for "none current". Return is then consumed
    // without activating anything.
    std::size_t current = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].State() & state::kCurrent) current = i;
    }
    switch (event.key_code) {
      case key::kEscape: self.GetDocument()->HidePopup(self); return true;
      case key::kReturn:
        if (current < items.size()) Activate(self, items[current]);
        return true;
      case key::kDownArrow:
      case key::kUpArrow: {
        if (items.empty()) return true;
        std::size_t next = 0;
        if (current < items.size()) {
          // Unlike the select list, the menu wraps around. With four items, Up from 0 gives (0 + 4
          // - 1) % 4 = 3 and Down from 3 gives 0. Adding the size before subtracting keeps the
          // unsigned value from going below zero.
          next = event.key_code == key::kDownArrow ? (current + 1) % items.size()
                                                   : (current + items.size() - 1) % items.size();
        }
        MakeCurrent(self, items[next]);
        return true;
      }
      default: return false;
    }
  }

 private:
  static void MakeCurrent(const Element& self, const Element& item) {
    // Repeated mouse moves over the same item stop here, so kMenuItemActive is sent once per
    // change of item.
    if (item.State() & state::kCurrent) return;
    for (Element other : self.Select("li, option")) other.SetState(0, state::kCurrent);
    Element(item).SetState(state::kCurrent, 0);
    item.SendEvent(event::kMenuItemActive, item);
  }

  static void Activate(const Element& self, const Element& item) {
    // The click goes out while the popup is still shown. The document and the popup state are read
    // only afterwards, so they reflect whatever the click handlers did.
    item.SendEvent(event::kMenuItemClick, item);
    if (Document* document = self.GetDocument(); document != nullptr && (self.State() & state::kPopup) != 0) {
      document->HidePopup(self);
    }
  }
};

}  // namespace

// Names are compared exactly, including case. "edit" and "password" share one handler and differ
// only in the control type they report.
std::shared_ptr<EventHandler> MakeBuiltinBehavior(std::string_view name) {
  if (name == "button") return std::make_shared<ButtonBehavior>();
  if (name == "checkbox") return std::make_shared<CheckBoxBehavior>();
  if (name == "radio") return std::make_shared<RadioBehavior>();
  if (name == "select") return std::make_shared<SelectBehavior>();
  if (name == "dropdown-select") return std::make_shared<DropDownBehavior>();
  if (name == "edit" || name == "password") return std::make_shared<EditBehavior>(false);
  if (name == "textarea") return std::make_shared<EditBehavior>(true);
  if (name == "progress") return std::make_shared<InertBehavior>();
  if (name == "popup-menu") return std::make_shared<PopupMenuBehavior>();
  return nullptr;
}

ControlType ControlTypeOfBehavior(std::string_view name) {
  for (const auto& entry : kControls) {
    if (entry.name == name) return entry.type;
  }
  return ControlType::kNone;
}

}  // namespace platform::htmlkit
