#pragma once

#include "platform/registry/store.h"

#include <cstdint>
#include <string>

// Thin helpers over the machine's settings store (the 32-bit view of the
// local machine's registry on the original platform). Each returns true on
// success and leaves its Win32 result in the thread's last-error value
// (kzr::win32::GetLastError): 0, 2 missing, 13 wrong type or length,
// 87 for a missing key name. The store parameter exists for tests.
namespace Veilpath {

inline constexpr wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\Veilpath";

bool HklmValueExists(const std::wstring& key, const std::wstring& value,
                     const platform::registry::Store& store = platform::registry::Store());

// Text and expandable text only; an even byte length; the text ends at its
// first terminator; %NAME% references of expandable text are expanded.
bool ReadHklmString(const std::wstring& key, const std::wstring& value, std::wstring& out,
                    const platform::registry::Store& store = platform::registry::Store());

// A 32-bit value of exactly 4 bytes.
bool ReadHklmDword(const std::wstring& key, const std::wstring& value, std::uint32_t& out,
                   const platform::registry::Store& store = platform::registry::Store());

// Creates the key when needed.
bool WriteHklmDword(const std::wstring& key, const std::wstring& value, std::uint32_t number,
                    const platform::registry::Store& store = platform::registry::Store());

// Deletes the referral key value "RefKey" of the service's own key.
bool DeleteRefKey(const platform::registry::Store& store = platform::registry::Store());

}  // namespace Veilpath
