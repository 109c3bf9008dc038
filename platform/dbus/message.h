#pragma once

#include "platform/dbus/value.h"

#include <systemd/sd-bus.h>

#include <cstddef>
#include <limits>
#include <vector>

// Between sd-bus messages and our values; internal to platform/dbus.
namespace platform::dbus::detail {

// Every remaining value of the message, in order; a negative errno on failure,
// -E2BIG past `max_values` values (each member of a container counts).
int ReadAll(sd_bus_message* message, std::vector<Value>& values,
            std::size_t max_values = std::numeric_limits<std::size_t>::max());

int AppendArgument(sd_bus_message* message, const Argument& argument);
int AppendOut(sd_bus_message* message, const OutValue& value);

}  // namespace platform::dbus::detail
