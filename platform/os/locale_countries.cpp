/*
 * Maps numeric locale identifiers to two-letter country codes, and POSIX locale names to
 * identifiers, by linear search of one table. LanguageIdOfLocaleName splits a name into language
 * and country and compares both with each row, asking Iso639LanguageName for the row's language.
 * UserDefaultUiLanguage feeds it from the environment and falls back to US English. Row order
 * matters: the first fitting row wins.
 */
#include "platform/os/locale_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace platform::os {
namespace {

using Locale = std::pair<std::uint16_t, std::string_view>;

// Locale identifiers and their countries. A language's main locale comes first
// among its rows: a POSIX name without a country (or with one not listed)
// takes it.
constexpr std::array kLocales = {
    Locale{0x0401, "SA"}, Locale{0x0801, "IQ"}, Locale{0x0C01, "EG"}, Locale{0x1001, "LY"}, Locale{0x1401, "DZ"},
    Locale{0x1801, "MA"}, Locale{0x1C01, "TN"}, Locale{0x2001, "OM"}, Locale{0x2401, "YE"}, Locale{0x2801, "SY"},
    Locale{0x2C01, "JO"}, Locale{0x3001, "LB"}, Locale{0x3401, "KW"}, Locale{0x3801, "AE"}, Locale{0x3C01, "BH"},
    Locale{0x4001, "QA"}, Locale{0x0402, "BG"}, Locale{0x0403, "ES"}, Locale{0x0804, "CN"}, Locale{0x0404, "TW"},
    Locale{0x0C04, "HK"}, Locale{0x1004, "SG"}, Locale{0x1404, "MO"}, Locale{0x0405, "CZ"}, Locale{0x0406, "DK"},
    Locale{0x0407, "DE"}, Locale{0x0807, "CH"}, Locale{0x0C07, "AT"}, Locale{0x1007, "LU"}, Locale{0x1407, "LI"},
    Locale{0x0408, "GR"}, Locale{0x0409, "US"}, Locale{0x0809, "GB"}, Locale{0x0C09, "AU"}, Locale{0x1009, "CA"},
    Locale{0x1409, "NZ"}, Locale{0x1809, "IE"}, Locale{0x1C09, "ZA"}, Locale{0x2009, "JM"}, Locale{0x2809, "BZ"},
    Locale{0x2C09, "TT"}, Locale{0x3009, "ZW"}, Locale{0x3409, "PH"}, Locale{0x4009, "IN"}, Locale{0x4409, "MY"},
    Locale{0x4809, "SG"}, Locale{0x0C0A, "ES"}, Locale{0x080A, "MX"}, Locale{0x100A, "GT"}, Locale{0x140A, "CR"},
    Locale{0x180A, "PA"}, Locale{0x1C0A, "DO"}, Locale{0x200A, "VE"}, Locale{0x240A, "CO"}, Locale{0x280A, "PE"},
    Locale{0x2C0A, "AR"}, Locale{0x300A, "EC"}, Locale{0x340A, "CL"}, Locale{0x380A, "UY"}, Locale{0x3C0A, "PY"},
    Locale{0x400A, "BO"}, Locale{0x440A, "SV"}, Locale{0x480A, "HN"}, Locale{0x4C0A, "NI"}, Locale{0x500A, "PR"},
    Locale{0x540A, "US"}, Locale{0x040A, "ES"}, Locale{0x040B, "FI"}, Locale{0x040C, "FR"}, Locale{0x080C, "BE"},
    Locale{0x0C0C, "CA"}, Locale{0x100C, "CH"}, Locale{0x140C, "LU"}, Locale{0x180C, "MC"}, Locale{0x040D, "IL"},
    Locale{0x040E, "HU"}, Locale{0x040F, "IS"}, Locale{0x0410, "IT"}, Locale{0x0810, "CH"}, Locale{0x0411, "JP"},
    Locale{0x0412, "KR"}, Locale{0x0413, "NL"}, Locale{0x0813, "BE"}, Locale{0x0414, "NO"}, Locale{0x0814, "NO"},
    Locale{0x0415, "PL"}, Locale{0x0416, "BR"}, Locale{0x0816, "PT"}, Locale{0x0418, "RO"}, Locale{0x0419, "RU"},
    Locale{0x041A, "HR"}, Locale{0x241A, "RS"}, Locale{0x081A, "CS"}, Locale{0x0C1A, "CS"}, Locale{0x2C1A, "ME"},
    Locale{0x141A, "BA"}, Locale{0x041B, "SK"}, Locale{0x041C, "AL"}, Locale{0x041D, "SE"}, Locale{0x081D, "FI"},
    Locale{0x041E, "TH"}, Locale{0x041F, "TR"}, Locale{0x0420, "PK"}, Locale{0x0421, "ID"}, Locale{0x0422, "UA"},
    Locale{0x0423, "BY"}, Locale{0x0424, "SI"}, Locale{0x0425, "EE"}, Locale{0x0426, "LV"}, Locale{0x0427, "LT"},
    Locale{0x0429, "IR"}, Locale{0x042A, "VN"}, Locale{0x042B, "AM"}, Locale{0x042D, "ES"}, Locale{0x042F, "MK"},
    Locale{0x0436, "ZA"}, Locale{0x0437, "GE"}, Locale{0x0438, "FO"}, Locale{0x0439, "IN"}, Locale{0x043E, "MY"},
    Locale{0x083E, "BN"}, Locale{0x043F, "KZ"}, Locale{0x0441, "KE"}, Locale{0x0445, "IN"}, Locale{0x0449, "IN"},
    Locale{0x044A, "IN"}, Locale{0x0452, "GB"}, Locale{0x0456, "ES"}, Locale{0x0462, "NL"},
};

// Must stay an id that the table lists, or the fallback language would have no country.
constexpr std::uint16_t kEnglishUnitedStates = 0x0409;

std::string Lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, so each byte is taken as unsigned
  // char; non-ASCII bytes could be negative as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

std::string Iso3166CountryName(std::uint32_t lcid) {
  // The full 32-bit value is compared with 16-bit ids, so an lcid above 0xFFFF matches no row and
  // gives an empty string, as an unlisted one does.
  for (const auto& [id, country] : kLocales) {
    if (id == lcid) return std::string(country);
  }
  return {};
}

std::uint16_t LanguageIdOfLocaleName(std::string_view name) {
  // language[_COUNTRY][.codeset][@modifier]
  name = name.substr(0, name.find_first_of(".@"));
  const std::size_t separator = name.find('_');
  // Without a '_' the separator is npos and substr takes the whole name. "de_AT.UTF-8" has already
  // been cut to "de_AT" and splits into "de" and "AT"; the case of either part does not matter.
  const std::string language = Lower(name.substr(0, separator));
  const std::string country = separator == std::string_view::npos ? std::string() : Upper(name.substr(separator + 1));
  // Ends the search early for "C", which is one letter long, and for a name with nothing before
  // the '_'.
  if (language.size() < 2) return 0;
  std::uint16_t first_of_language = 0;
  for (const auto& [id, row_country] : kLocales) {
    if (Iso639LanguageName(id) != language) continue;
    // An exact match returns at once, so of two rows with the same language and country the upper
    // one is used: for Spanish in "ES", 0x0C0A stands before 0x040A.
    if (row_country == country) return id;
    // Zero can mean "none yet" because no row has that id. A German name with no country, or with
    // an unlisted one, ends up with 0x0407, the first of the German rows. A language without rows
    // leaves zero, which callers must treat as unknown.
    if (first_of_language == 0) first_of_language = id;
  }
  return first_of_language;
}

std::uint16_t UserDefaultUiLanguage() {
  // This is the POSIX order of precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to an empty string counts as unset, so the next one is tried.
    if (value == nullptr || *value == '\0') continue;
    const std::uint16_t id = LanguageIdOfLocaleName(value);
    // The first non-empty variable decides, even when its name is unknown: with LC_ALL=C and
    // LANG=de_DE the result is 0x0409, and LANG is not looked at.
    return id != 0 ? id : kEnglishUnitedStates;
  }
  return kEnglishUnitedStates;
}

}  // namespace platform::os
