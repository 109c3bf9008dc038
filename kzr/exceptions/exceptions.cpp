/*
 * Builds the exceptions' messages from printf-style arguments. Each constructor gives the base its
 * code first and then stores the formatted text, so a format that fails leaves an empty message
 * but keeps the code.
 */
#include "kzr/exceptions/exceptions.h"

#include "kzr/exceptions/format_text.h"
#include "platform/os/utf8.h"

#include <cstdarg>

namespace kzr::exceptions {

error::error(std::int32_t win32_code, const char* format, ...) : base(win32_code) {
  std::va_list args;
  va_start(args, format);
  SetMessage(detail::FormatNarrowV(format, args));
  va_end(args);
}

error::error(std::int32_t win32_code, const wchar_t* format, ...) : base(win32_code) {
  std::va_list args;
  va_start(args, format);
  const std::wstring text = detail::FormatWideV(format, args);
  va_end(args);
  // what() returns narrow text, so the wide result is converted before it is stored.
  SetMessage(platform::os::Utf8FromWide(text));
}

fatal::fatal(const char* format, ...) : base(kCode) {
  std::va_list args;
  va_start(args, format);
  SetMessage(detail::FormatNarrowV(format, args));
  va_end(args);
}

}  // namespace kzr::exceptions
