/*
 * Wraps store operations so that callers get a bool and find the Win32 code in the last-error
 * value. Reads go through Query, which checks the key name and fetches the raw value, then through
 * a typed reader. Every public function here ends in Report, so success also overwrites an older
 * error code.
 */
#include "service/engine/common/registry_helpers.h"

#include "kzr/base/win32_error.h"
#include "platform/registry/environment.h"

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;
using platform::registry::Value;
using platform::registry::ValueType;

bool Report(std::uint32_t result) {
  kzr::win32::SetLastError(result);
  return result == win32::kSuccess;
}

std::uint32_t Query(const std::wstring& key, const std::wstring& name, const platform::registry::Store& store,
                    Value& out) {
  // An empty key name is refused here, before the store is asked.
  if (key.empty()) return win32::kInvalidParameter;
  return win32::FromError(store.QueryValue(key, name, out));
}

}  // namespace

bool HklmValueExists(const std::wstring& key, const std::wstring& value, const platform::registry::Store& store) {
  Value found;
  return Report(Query(key, value, store, found));
}

bool ReadHklmString(const std::wstring& key, const std::wstring& value, std::wstring& out,
                    const platform::registry::Store& store) {
  Value found;
  auto result = Query(key, value, store, found);
  std::wstring text;
  // The type and length check runs only on a value that was found, so a missing value keeps its
  // own error code.
  if (result == win32::kSuccess) result = win32::FromError(platform::registry::ReadText(found, text));
  if (result != win32::kSuccess) return Report(result);
  // The caller's text is assigned only at this point; a failed read leaves it as it was. Plain
  // text keeps its percent signs, as only the expandable type is expanded.
  out = found.type == ValueType::kExpandableText ? platform::registry::ExpandEnvironmentText(text) : text;
  return Report(win32::kSuccess);
}

bool ReadHklmDword(const std::wstring& key, const std::wstring& value, std::uint32_t& out,
                   const platform::registry::Store& store) {
  Value found;
  auto result = Query(key, value, store, found);
  if (result == win32::kSuccess) result = win32::FromError(platform::registry::ReadDword(found, out));
  return Report(result);
}

bool WriteHklmDword(const std::wstring& key, const std::wstring& value, std::uint32_t number,
                    const platform::registry::Store& store) {
  if (key.empty()) return Report(win32::kInvalidParameter);
  return Report(win32::FromError(store.SetDword(key, value, number)));
}

bool DeleteRefKey(const platform::registry::Store& store) {
  return Report(win32::FromError(store.DeleteValue(kServiceKey, L"RefKey")));
}

}  // namespace Veilpath
