#pragma once

#include <cstdarg>
#include <string>

// printf-style formatting of the exceptions' messages.

namespace kzr::exceptions::detail {

// printf-style formatting into a string sized to fit. A null format or one
// that cannot be formatted gives an empty text.
[[gnu::format(printf, 1, 0)]] std::string FormatNarrowV(const char* format, std::va_list args);
[[gnu::format(printf, 1, 2)]] std::string FormatNarrow(const char* format, ...);

// The same for wide formats. The compiler cannot check wide formats, so
// callers keep them literal and simple.
std::wstring FormatWideV(const wchar_t* format, std::va_list args);

}  // namespace kzr::exceptions::detail
