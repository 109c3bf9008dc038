#pragma once

#include <string_view>

namespace Veilpath {

// The keys of "veilpath.ini" that the client stores through the service (its
// settings items, toasters, tutorial and location choice); no caller may write
// any other section or key, so that the service's own settings stay its own.
bool IsClientWritableSetting(std::wstring_view section, std::wstring_view key);

// A value that reads back as written and cannot start a line of its own: no
// line break or other control character (C0, C1, U+2028, U+2029), and not
// longer than the interface allows.
bool IsStorableSettingValue(std::wstring_view value);

}  // namespace Veilpath
