#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> wide text (UTF-32 here) independent of the process locale, for
// names that come from the system (interface names, aliases, paths).
namespace kzr::base {

// Malformed sequences become U+FFFD; nothing is dropped silently.
std::wstring WideFromUtf8(std::string_view text);

// Code points that UTF-8 cannot carry (surrogates, beyond U+10FFFF) become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace kzr::base
