/*
 * Builds the messages of the exception types from printf-style arguments, so the arguments must
 * match the format.
 */
#include "service/engine/common/kzr_exceptions.h"

#include <cstdarg>

#include "service/engine/common/format_text.h"
#include "service/engine/common/text_conversion.h"

namespace kzr::exceptions {

error::error(std::int32_t win32_code, const char* format, ...) : base(win32_code) {
  std::va_list args;
  va_start(args, format);
  SetMessage(Veilpath::FormatNarrowV(format, args));
  va_end(args);
}

error::error(std::int32_t win32_code, const wchar_t* format, ...) : base(win32_code) {
  std::va_list args;
  va_start(args, format);
  const std::wstring text = Veilpath::FormatWideV(format, args);
  // The wide text is formatted in full first and narrowed afterwards, because the base keeps its
  // message through SetMessage as narrow text.
  va_end(args);
  SetMessage(Veilpath::to_narrow(text));
}

fatal::fatal(const char* format, ...) : base(kCode) {
  std::va_list args;
  va_start(args, format);
  SetMessage(Veilpath::FormatNarrowV(format, args));
  va_end(args);
}

}  // namespace kzr::exceptions
