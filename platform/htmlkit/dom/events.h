#pragma once

#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/dom/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _cairo;

namespace platform::htmlkit {

// Every event carries its code with the phase and outcome bits: a handler in
// the sinking phase (from the window down to the target) sees
// code | event::kSinking; once one handler answered true, the ones after it
// see code | event::kHandled.
struct BehaviorEvent {
  std::uint32_t code = 0;
  Element target;
  Element source;
  std::uintptr_t reason = 0;
};

struct MouseEvent {
  std::uint32_t code = 0;
  Element target;
  int x = 0;  // view coordinates
  int y = 0;
  std::uint32_t buttons = 0;    // button::k*
  std::uint32_t key_state = 0;  // key::k*Pressed
  int wheel = 0;                // steps, positive away from the user
};

struct KeyEvent {
  std::uint32_t code = 0;  // key::kDown, kUp or kChar
  Element target;
  std::uint32_t key_code = 0;   // virtual-key number; the character for kChar
  std::uint32_t key_state = 0;  // key::k*Pressed
};

struct FocusEvent {
  std::uint32_t code = 0;  // focus::kLost or kGot
  Element target;
  bool by_keyboard = false;
};

struct TimerEvent {
  std::uintptr_t id = 0;
};

// Drawing over an element, after the kit painted it.
struct DrawEvent {
  _cairo* cairo = nullptr;
  int left = 0;  // the element's border box in the painted surface
  int top = 0;
  int width = 0;
  int height = 0;
};

struct ScriptCall {
  Element element;  // the element the method was called on
  std::string name;
  std::vector<Value> arguments;
  std::optional<Value> result;
};

// The kit's behavior methods. kCanClick asks, without clicking, whether a
// click would be taken now.
enum class BehaviorMethodKind { kClick, kCanClick, kSetTextSelection };

struct BehaviorMethod {
  BehaviorMethodKind kind = BehaviorMethodKind::kClick;
  std::size_t selection_start = 0;
  std::size_t selection_end = 0;
};

// Receives the events of the element it is attached to (a behavior or a host
// handler) or of a whole window (`self` is then null). Answers true when it handled the event.
// Subscription() is read at every event, so a handler may change it.
class EventHandler {
 public:
  virtual ~EventHandler() = default;

  virtual std::uint32_t Subscription() const { return group::kAll; }
  virtual void Attached(const Element& /*self*/) {}
  virtual void Detached(const Element& /*self*/) {}

  virtual bool OnMouse(const Element& /*self*/, MouseEvent& /*event*/) { return false; }
  virtual bool OnKey(const Element& /*self*/, KeyEvent& /*event*/) { return false; }
  virtual bool OnFocus(const Element& /*self*/, FocusEvent& /*event*/) { return false; }
  // True keeps the timer running.
  virtual bool OnTimer(const Element& /*self*/, TimerEvent& /*event*/) { return false; }
  virtual bool OnDraw(const Element& /*self*/, DrawEvent& /*event*/) { return false; }
  virtual bool OnEvent(const Element& /*self*/, BehaviorEvent& /*event*/) { return false; }
  virtual bool OnScriptCall(const Element& /*self*/, ScriptCall& /*call*/) { return false; }
  virtual bool OnMethod(const Element& /*self*/, BehaviorMethod& /*method*/) { return false; }
};

}  // namespace platform::htmlkit
