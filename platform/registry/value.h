#pragma once

#include "platform/registry/registry_error.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::registry {

// Value types under their Windows numbers, so that a value keeps the type it
// was written with and a reader asking for another type gets kWrongType.
enum class ValueType : std::uint32_t {
  kNone = 0,
  kText = 1,            // REG_SZ: UTF-16LE with a terminator
  kExpandableText = 2,  // REG_EXPAND_SZ: as kText, holds %NAME% references
  kBinary = 3,          // REG_BINARY
  kDword = 4,           // REG_DWORD: 4 bytes little-endian
  kMultiText = 7,       // REG_MULTI_SZ: terminated texts, then one more terminator
  kQword = 11,          // REG_QWORD: 8 bytes little-endian
};

bool IsKnownValueType(std::uint32_t type);

// A value in the byte form Windows keeps it in: the byte length of a text is
// observable, and so is a text stored without or with an early terminator.
struct Value {
  ValueType type = ValueType::kNone;
  std::vector<std::uint8_t> data;

  bool operator==(const Value&) const = default;
};

Value MakeText(std::wstring_view text);
Value MakeExpandableText(std::wstring_view text);
Value MakeDword(std::uint32_t number);
Value MakeQword(std::uint64_t number);
// Empty texts cannot be told apart from the closing terminator; they are left out.
Value MakeMultiText(const std::vector<std::wstring>& texts);
Value MakeBinary(std::span<const std::uint8_t> bytes);

// Typed readings: RegistryError::kWrongType when the type or the byte length
// does not fit.
// Text (either text type): an even byte length; the text ends at its first
// terminator. Expandable text comes back unexpanded.
std::error_code ReadText(const Value& value, std::wstring& out);
// Exactly 4 bytes of kDword.
std::error_code ReadDword(const Value& value, std::uint32_t& out);
// Exactly 8 bytes of kQword.
std::error_code ReadQword(const Value& value, std::uint64_t& out);
// The texts up to the first empty one.
std::error_code ReadMultiText(const Value& value, std::vector<std::wstring>& out);

}  // namespace platform::registry
