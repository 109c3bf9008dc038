#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Veilpath {

// The pieces between separators, left to right, empty ones included, and the
// rest after the last separator. An empty text gives one empty piece.
std::vector<std::wstring> SplitText(std::wstring_view text, wchar_t separator);

// Whether setting ConnectOnSSID ("$"-separated names) lists `ssid` exactly
// (case-sensitive, whole name). An empty SSID is never listed.
bool IsSsidInConnectList(const std::wstring& ssid);

}  // namespace Veilpath
