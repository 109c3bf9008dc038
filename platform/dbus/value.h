#pragma once

#include "platform/dbus/out_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::dbus {

// One value of a D-Bus message, read whole. A variant is read as the value it
// holds; arrays, structures and dictionary entries as lists of their members.
struct Value {
  using List = std::vector<Value>;
  using Bytes = std::vector<std::uint8_t>;

  // The D-Bus type code: a basic type ('y', 'b', 'n', 'q', 'i', 'u', 'x', 't',
  // 'd', 's', 'o', 'g', 'h'), 'a' for an array, 'r' for a structure, 'e' for a
  // dictionary entry. An array of bytes is kept as Bytes.
  char type = 0;
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Bytes, List> data;

  // The number of an unsigned type ('y', 'q', 'u', 't') when it fits.
  [[nodiscard]] std::optional<std::uint32_t> AsUint32() const;
  // The number of a signed type ('n', 'i', 'x') when it fits.
  [[nodiscard]] std::optional<std::int32_t> AsInt32() const;
  // The text of 's', 'o' and 'g'.
  [[nodiscard]] const std::string* AsText() const;
  [[nodiscard]] const Bytes* AsBytes() const;
  [[nodiscard]] const List* AsList() const;
};

// An object path as a method argument (a plain string goes as 's').
struct ObjectPath {
  std::string value;
};

// A method argument: 's', 'o', 'u', 'i', 'y', 'b', 'as' or any value written whole.
using Argument = std::variant<std::string, ObjectPath, std::uint32_t, std::int32_t, std::uint8_t, bool,
                              std::vector<std::string>, OutValue>;

}  // namespace platform::dbus
