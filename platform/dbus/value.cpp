/*
 * Reads a Value's data as one wanted type, giving nothing instead of converting when another
 * alternative is stored.
 */
#include "platform/dbus/value.h"

#include <limits>

namespace platform::dbus {

// 4294967295 still fits, 4294967296 does not; a number stored as signed gives nothing even if
// positive.
std::optional<std::uint32_t> Value::AsUint32() const {
  const auto* number = std::get_if<std::uint64_t>(&data);
  if (number == nullptr || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

std::optional<std::int32_t> Value::AsInt32() const {
  const auto* number = std::get_if<std::int64_t>(&data);
  if (number == nullptr || *number < std::numeric_limits<std::int32_t>::min() ||
      *number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*number);
}

// Points into this Value, so it must not outlive it.
const std::string* Value::AsText() const { return std::get_if<std::string>(&data); }

const Value::Bytes* Value::AsBytes() const { return std::get_if<Bytes>(&data); }

const Value::List* Value::AsList() const { return std::get_if<List>(&data); }

}  // namespace platform::dbus
