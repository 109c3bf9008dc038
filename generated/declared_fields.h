#pragma once
// The fields the backend schema declares, message by message, as the wire
// names them; written by drop_undeclared_generator from the schema files.

#include <cstdint>
#include <span>
#include <string_view>

namespace backend_proto {

// One field or extension of a message.
struct DeclaredField {
  std::string_view message;  // full name of the message that holds it
  std::uint32_t number;
  std::uint32_t wire_type;  // 0 varint, 1 64-bit, 2 length-delimited, 3 group, 5 32-bit
  bool repeated;
  std::string_view message_type;              // full name of a message-typed field; empty otherwise
  std::span<const std::int32_t> enum_values;  // the values of an enum-typed field; empty otherwise
};

std::span<const DeclaredField> DeclaredFields();

}  // namespace backend_proto
