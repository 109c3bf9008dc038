#pragma once

#include <string>
#include <string_view>

namespace kzr::common_ui {

// Upper case of one character by the C.UTF-8 locale's table, whatever the
// process locale is (towupper_l; the character itself when it has none).
wchar_t UpperCaseOf(wchar_t character);
std::wstring UpperCaseOf(std::wstring_view text);

}  // namespace kzr::common_ui
