#pragma once

#include "platform/htmlkit/dom/events.h"
#include "platform/ui/messages.h"

#include <cstdint>
#include <string>

class QvHtm_Base;

// The base of the library's own behaviors: element clicks, menu items and
// selections become commands the element's window runs
// (WM_QV_BEHAVIOR_COMMAND), unless the behavior takes the button itself.
class QvBehav : public platform::htmlkit::EventHandler {
 public:
  static constexpr std::uint32_t kCommandCode = 10001;

  bool OnEvent(const platform::htmlkit::Element& self, platform::htmlkit::BehaviorEvent& event) override;
  bool OnScriptCall(const platform::htmlkit::Element& self, platform::htmlkit::ScriptCall& call) override;

  // True when the behavior handled the button itself.
  virtual bool OnButtonPress(const std::wstring& command, const platform::htmlkit::Element& element,
                             const platform::htmlkit::Element& target);
  // Sends the target's command to its window; true when the window took it.
  // Without a name (id, name, type or qv_command) nothing is sent.
  virtual bool SendBehaviorCommand(const platform::htmlkit::Element& target, std::uint32_t code, std::int32_t value);
  virtual void OnNotifyDataEvent(const platform::htmlkit::Element& element, const platform::htmlkit::Element& target,
                                 std::uintptr_t data);
  virtual void OnNotifyEvent(const platform::htmlkit::Element& element, const platform::htmlkit::Element& target,
                             std::uintptr_t reason);
};

// The host whose document (or a frame of it) holds the element; null when none.
QvHtm_Base* HostOfElement(const platform::htmlkit::Element& element);
