/*
 * Decides what a client may store: one test matches section and key against a fixed table, the
 * other checks the length and characters of the value. Neither calls the other, so a writer that
 * needs both guarantees has to ask both.
 */
#include "service/host/command/user_setting_policy.h"

#include "ipc/command_interface.h"
#include "platform/os/outside_text.h"

#include <algorithm>
#include <array>

namespace Veilpath {
namespace {

struct WritableKey {
  std::wstring_view section;
  std::wstring_view key;
};

// Section and key count as a pair: PreferredServer is accepted under Veilpath but refused under
// Settings.
constexpr std::array kWritableKeys = {
    WritableKey{L"Settings", L"Language"},
    WritableKey{L"Settings", L"AutoconnectMode"},
    WritableKey{L"Settings", L"DesktopShortcut"},
    WritableKey{L"Veilpath", L"PreferredServer"},
    WritableKey{L"Veilpath", L"DontShowConnectedToaster"},
    WritableKey{L"Veilpath", L"DontShowDisconnectedToaster"},
    WritableKey{L"Veilpath", L"DontShowCreateShortcutToaster"},
    WritableKey{L"Veilpath", L"PopupDurationBlue"},
    WritableKey{L"Veilpath", L"FirstRunTimestamp"},
    WritableKey{L"Veilpath", L"DontShowTutorial"},
};

// Section and key names of the file compare without case.
bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  // Folds only A to Z, whatever the locale; other characters must match exactly. `LANGUAGE` equals
  // `Language`, but a trailing space makes the sizes differ.
  const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

}  // namespace

bool IsClientWritableSetting(std::wstring_view section, std::wstring_view key) {
  return std::any_of(kWritableKeys.begin(), kWritableKeys.end(), [&](const WritableKey& writable) {
    return EqualNoCase(section, writable.section) && EqualNoCase(key, writable.key);
  });
}

bool IsStorableSettingValue(std::wstring_view value) {
  // A value of exactly the maximum length passes, and so does an empty one.
  if (value.size() > ipc::kMaxSettingTextUnits) return false;
  return std::none_of(value.begin(), value.end(), platform::os::IsControlCharacter);
}

}  // namespace Veilpath
