#pragma once

#include "platform/htmlkit/dom/constants.h"

#include <memory>
#include <string_view>

namespace platform::htmlkit {

class EventHandler;

// The kit's own behavior of that name, a new instance per element; null for a
// name the kit does not know.
std::shared_ptr<EventHandler> MakeBuiltinBehavior(std::string_view name);

// The control type a behavior name stands for (kNone for other names).
ControlType ControlTypeOfBehavior(std::string_view name);

}  // namespace platform::htmlkit
