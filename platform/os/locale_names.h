#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::os {

// The ISO 639 name of the language of a Windows locale identifier (LCID), as
// the system's locale information gives it: "de" for 1031, "zh" for 1028 and
// 2052, "nb" and "nn" for the two Norwegian ones. Empty for an identifier of a
// language it does not know.
std::string Iso639LanguageName(std::uint32_t lcid);

// The ISO 3166 name of the country of a locale identifier ("BR" for 1046,
// "PT" for 2070); empty for one it does not know.
std::string Iso3166CountryName(std::uint32_t lcid);

// The language identifier of a POSIX locale name ("pt_BR.UTF-8" is 1046):
// its language and country, else the language's main locale ("pt" is 1046,
// "de_XX" 1031); 0 for a language it does not know ("C", "POSIX", "").
std::uint16_t LanguageIdOfLocaleName(std::string_view name);

// The user's language for messages: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty, as a language identifier; 1033 (English,
// United States) when that names no language it knows.
std::uint16_t UserDefaultUiLanguage();

}  // namespace platform::os
