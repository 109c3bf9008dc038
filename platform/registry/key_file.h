#pragma once

#include "platform/registry/value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// One registry key is one file of the store's folder. Its name is the key
// path, folded to lower case (key paths compare without case) and
// percent-encoded, followed by ".key": "software%5cquorv%20software%5cveilpath.key".
// Its content is UTF-8 text, one record a line:
//
//   veilpath-registry-key 1
//   key <key path as written first, percent-encoded>
//   value <type number> <value name percent-encoded, "@" for the unnamed value> <data as hex, "-" when empty>
//
// Data keeps the bytes Windows would store (texts in UTF-16LE with their terminator).
namespace platform::registry {

struct NamedValue {
  std::wstring name;
  Value value;
};

struct KeyContents {
  std::wstring key;
  std::vector<NamedValue> values;

  // Value names compare without case.
  const NamedValue* Find(std::wstring_view name) const;
  void Set(std::wstring_view name, Value value);
  bool Erase(std::wstring_view name);
};

std::string SerializeKey(const KeyContents& contents);
// RegistryError::kCorruptKey for a file that is not in the format above. An
// empty file is a key without values (a writer creates the file before filling it).
std::error_code ParseKey(std::string_view text, KeyContents& out);

// Key path "A\B\C" (surrounding backslashes ignored) to its file name;
// invalid_argument for an empty path, an empty part or a NUL.
std::error_code KeyFileName(std::wstring_view key, std::string& out);

bool EqualNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace platform::registry
