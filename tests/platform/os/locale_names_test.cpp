#include "platform/os/locale_names.h"

#include "tests/fixtures/scoped_environment.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform::os {
namespace {

TEST(LocaleNames, LanguageOfALocaleIdentifier) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {1033, "en"},
      {2057, "en"},
      {1031, "de"},
      {3079, "de"},
      {1028, "zh"},
      {2052, "zh"},
      {1046, "pt"},
      {1049, "ru"},
      {1037, "he"},
      {1065, "fa"},
      {1044, "nb"},
      {2068, "nn"},
      {1050, "hr"},
      {2074, "sr"},
      {5146, "bs"},
      {1056, "ur"},
      // Not a locale: an unknown language, no sub-language, a sort order.
      {0x0455, ""},
      {0x0007, ""},
      {0, ""},
      {0x10407, ""},
  };
  for (const auto& [lcid, name] : cases) EXPECT_EQ(Iso639LanguageName(lcid), name) << lcid;
}

TEST(LocaleNames, CountryOfALocaleIdentifier) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {1046, "BR"}, {2070, "PT"},   {1033, "US"}, {2057, "GB"}, {3082, "ES"},  {1028, "TW"},
      {2052, "CN"}, {0x241A, "RS"}, {0x0455, ""}, {0, ""},      {0x10416, ""},
  };
  for (const auto& [lcid, name] : cases) EXPECT_EQ(Iso3166CountryName(lcid), name) << lcid;
}

TEST(LocaleNames, LanguageIdOfAPosixLocaleName) {
  const std::pair<std::string_view, std::uint16_t> cases[] = {
      {"pt_BR.UTF-8", 1046},
      {"pt_PT.UTF-8", 2070},
      {"pt", 1046},           // a language alone: its main locale
      {"de_AT@euro", 3079},   // a modifier without a codeset
      {"de_XX.UTF-8", 1031},  // a country the language has no locale in
      {"EN_gb", 2057},        // case does not matter
      {"zh_TW.Big5", 1028},
      {"zh_HK", 3076},
      {"zh", 2052},
      {"es_ES", 3082},  // the modern sort, not the traditional one
      {"sr_RS@latin", 0x241A},
      {"nn_NO", 0x0814},
      {"C", 0},
      {"C.UTF-8", 0},
      {"POSIX", 0},
      {"", 0},
      {"_BR", 0},
      {"xx_YY", 0},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(LanguageIdOfLocaleName(name), id) << name;
}

TEST(LocaleNames, UserLanguageFromTheFirstLocaleVariableSet) {
  using Veilpath::testing::ScopedEnvironmentVariable;
  struct Case {
    std::optional<std::string> all, messages, lang;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "pt_BR.UTF-8", 1046},
      {"de_DE.UTF-8", "fr_FR.UTF-8", "pt_BR.UTF-8", 1031},
      {"", "fr_FR.UTF-8", "pt_BR.UTF-8", 1036},  // an empty variable counts as unset
      {std::nullopt, std::nullopt, "C.UTF-8", 1033},
      {"xx_YY", std::nullopt, "de_DE", 1033},  // the first set one decides, even when unknown
      {std::nullopt, std::nullopt, std::nullopt, 1033},
  };
  for (const auto& c : cases) {
    const ScopedEnvironmentVariable all("LC_ALL", c.all);
    const ScopedEnvironmentVariable messages("LC_MESSAGES", c.messages);
    const ScopedEnvironmentVariable lang("LANG", c.lang);
    EXPECT_EQ(UserDefaultUiLanguage(), c.expected) << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace platform::os
