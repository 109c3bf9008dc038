#include "client/browser/wide_case.h"

#include <locale.h>
#include <wctype.h>

namespace kzr::common_ui {
namespace {

// Made once and never freed: a locale object is immutable and shared by all
// threads.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

wchar_t UpperCaseOf(wchar_t character) {
  const locale_t locale = Utf8Locale();
  if (locale == static_cast<locale_t>(nullptr)) {
    return (character >= L'a' && character <= L'z') ? static_cast<wchar_t>(character - L'a' + L'A') : character;
  }
  return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(character), locale));
}

std::wstring UpperCaseOf(std::wstring_view text) {
  std::wstring upper;
  upper.reserve(text.size());
  for (const wchar_t c : text) upper.push_back(UpperCaseOf(c));
  return upper;
}

}  // namespace kzr::common_ui
