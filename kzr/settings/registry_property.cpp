/*
 * Maps property URIs to values under the product key of a settings store and converts between
 * stored and C++ types. Reads go through Query, which tells a value never written from a failed
 * read, and then through a type conversion; writes go through Write, which also shares the key for
 * reading. The free functions at the end do the same on a default-constructed RegistryProperties
 * made for each call.
 */
#include "kzr/base/win32_error.h"
#include "kzr/settings/property.h"
#include "platform/registry/environment.h"
#include "platform/registry/key_file.h"

#include <limits>
#include <optional>

namespace kzr::settings {
namespace {

namespace win32 = kzr::win32;
using platform::registry::Value;
using platform::registry::ValueType;

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && platform::registry::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The value name a property URI addresses; none for another scheme, location
// or product, and for an empty or nested name.
std::optional<std::wstring_view> ValueNameOf(std::wstring_view uri) {
  if (!StartsWithNoCase(uri, kPropertyUriPrefix)) return std::nullopt;
  const std::wstring_view name = uri.substr(kPropertyUriPrefix.size());
  // The explicit length 3 keeps the NUL in the search set. A URI ending in "Veilpath/Port" gives
  // "Port"; one ending in "Veilpath/A/B" is refused.
  if (name.empty() || name.find_first_of(std::wstring_view(L"/\\\0", 3)) != std::wstring_view::npos) {
    return std::nullopt;
  }
  // This is a view into the URI, so it lasts only as long as the caller's text.
  return name;
}

// Reads the property; 0 with no value when it was never written.
std::uint32_t Query(const platform::registry::Store& store, std::wstring_view uri, std::optional<Value>& out) {
  out.reset();
  const auto name = ValueNameOf(uri);
  if (!name) return win32::kInvalidParameter;
  Value value;
  const auto error = store.QueryValue(kPropertyKey, *name, value);
  // Has to come before the general error conversion: a missing value is success with an empty
  // optional, which the Get forms and UsesDefaultValue test for.
  if (error == std::errc::no_such_file_or_directory) return win32::kSuccess;
  if (!error) out = std::move(value);
  return win32::FromError(error);
}

std::uint32_t Write(const platform::registry::Store& store, std::wstring_view uri, const Value& value) {
  const auto name = ValueNameOf(uri);
  if (!name) return win32::kInvalidParameter;
  // Sharing follows only a successful write. If the sharing fails, its error is returned although
  // the value has already been set.
  auto error = store.SetValue(kPropertyKey, *name, value);
  // The client, running as its user, reads these values too.
  if (!error) error = store.ShareKeyForReading(kPropertyKey);
  return win32::FromError(error);
}

// Either number size, as a 64-bit number.
std::uint32_t ReadAnyNumber(const Value& value, std::uint64_t& out) {
  std::uint32_t small = 0;
  // A false error means success. The 32-bit value is widened without sign, so 0xFFFFFFFF becomes
  // 4294967295, not -1. After a failure the 64-bit form is tried, and its error is the one
  // reported.
  if (!platform::registry::ReadDword(value, small)) {
    out = small;
    return win32::kSuccess;
  }
  return win32::FromError(platform::registry::ReadQword(value, out));
}

// Either number size as a 64-bit number; 0 when never written.
std::uint32_t GetNumber(const platform::registry::Store& store, std::wstring_view uri, std::uint64_t& out) {
  out = 0;
  std::optional<Value> value;
  const auto result = Query(store, uri, value);
  if (result != win32::kSuccess || !value) return result;
  // Reading into a local keeps the out value at 0 when the conversion fails.
  std::uint64_t number = 0;
  if (const auto read = ReadAnyNumber(*value, number); read != win32::kSuccess) return read;
  out = number;
  return win32::kSuccess;
}

}  // namespace

std::uint32_t RegistryProperties::Get(std::wstring_view uri, std::wstring& out) const {
  out.clear();
  std::optional<Value> value;
  auto result = Query(store_, uri, value);
  if (result != win32::kSuccess || !value) return result;
  // The out text stays empty unless the stored type could be read as text.
  std::wstring text;
  if (result = win32::FromError(platform::registry::ReadText(*value, text)); result != win32::kSuccess) return result;
  out = value->type == ValueType::kExpandableText ? platform::registry::ExpandEnvironmentText(text) : text;
  return win32::kSuccess;
}

std::uint32_t RegistryProperties::Get(std::wstring_view uri, std::uint32_t& out) const {
  out = 0;
  std::uint64_t number = 0;
  const auto result = GetNumber(store_, uri, number);
  if (result != win32::kSuccess) return result;
  // Refuses instead of cutting off high bits: 4294967296 would otherwise read as 0. A -1 written
  // through the 64-bit Set is refused here too.
  if (number > std::numeric_limits<std::uint32_t>::max()) return win32::kInvalidData;
  out = static_cast<std::uint32_t>(number);
  return win32::kSuccess;
}

std::uint32_t RegistryProperties::Get(std::wstring_view uri, std::int64_t& out) const {
  std::uint64_t number = 0;
  const auto result = GetNumber(store_, uri, number);
  // GetNumber leaves 0 on failure, so no test is needed before the cast. The cast undoes the one
  // in the 64-bit Set, so -1 comes back as -1.
  out = static_cast<std::int64_t>(number);
  return result;
}

std::uint32_t RegistryProperties::Set(std::wstring_view uri, std::wstring_view value) const {
  return Write(store_, uri, platform::registry::MakeText(value));
}

std::uint32_t RegistryProperties::Set(std::wstring_view uri, std::uint32_t value) const {
  return Write(store_, uri, platform::registry::MakeDword(value));
}

std::uint32_t RegistryProperties::Set(std::wstring_view uri, std::int64_t value) const {
  return Write(store_, uri, platform::registry::MakeQword(static_cast<std::uint64_t>(value)));
}

bool RegistryProperties::UsesDefaultValue(std::wstring_view uri) const {
  std::optional<Value> value;
  // Any failed query counts as default, not just a missing value. The type is not looked at, so a
  // value that a Get form would refuse still counts as written.
  return Query(store_, uri, value) != win32::kSuccess || !value;
}

std::uint32_t GetProperty(std::wstring_view uri, std::wstring& out) { return RegistryProperties().Get(uri, out); }

std::uint32_t GetProperty(std::wstring_view uri, std::uint32_t& out) { return RegistryProperties().Get(uri, out); }

std::uint32_t GetProperty(std::wstring_view uri, std::int64_t& out) { return RegistryProperties().Get(uri, out); }

// The argument's type picks the stored type: text here, a 32-bit or a 64-bit number in the two
// overloads below.
std::uint32_t SetProperty(std::wstring_view uri, std::wstring_view value) {
  return RegistryProperties().Set(uri, value);
}

std::uint32_t SetProperty(std::wstring_view uri, std::uint32_t value) { return RegistryProperties().Set(uri, value); }

std::uint32_t SetProperty(std::wstring_view uri, std::int64_t value) { return RegistryProperties().Set(uri, value); }

bool PropertyUsesDefaultValue(std::wstring_view uri) { return RegistryProperties().UsesDefaultValue(uri); }

}  // namespace kzr::settings
