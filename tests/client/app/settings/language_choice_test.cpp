/*
 * Checks which UI language the client starts with and when that choice is stored. ChooseUiLanguage
 * takes the language in the user's file first; without one it uses the LangID property, the locale
 * on an OEM build, or English, 1033. A choice that should be stored but is made before the link is
 * up stays pending until WriteUnsavedLanguage can send it.
 */
#include "client/app/settings/language_choice.h"

#include "tests/client/app/fixtures/client_harness.h"
#include "tests/fixtures/scoped_environment.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(LanguageChoice, TheUsersFileFirstAndEnglishForALanguageItDoesNotOffer) {
  // The whole text has to be a number the client offers: "1031x" is not read as 1031, and 70000
  // does not fit in 16 bits. An empty value counts as no choice, so there alone the English
  // fallback is written.
  const std::tuple<std::wstring, std::uint16_t, std::vector<std::wstring>> cases[] = {
      {L"1031", 1031, {}},
      {L"3082", 3082, {}},
      // Outside the table: English, and nothing written over it.
      {L"70000", 1033, {}},
      {L"1037", 1033, {}},
      {L"abc", 1033, {}},
      {L"1031x", 1033, {}},
      {L"", 1033, {L"write Settings/Language=1033"}},
  };
  for (const auto& [stored, chosen, calls] : cases) {
    ClientHarness harness;
    harness.LinkUp();
    harness.SetUserSetting(L"Settings", L"Language", stored);
    EXPECT_EQ(ChooseUiLanguage(harness.settings), chosen) << stored;
    EXPECT_EQ(harness.service.TakeCalls(), calls) << stored;
  }
}

TEST(LanguageChoice, TheRegistryLanguageWhenItWasEverWritten) {
  ClientHarness harness;
  harness.LinkUp();
  harness.properties.Set(L"registry://LocalMachine/Veilpath/LangID", std::uint32_t{1036});
  EXPECT_EQ(ChooseUiLanguage(harness.settings), 1036);
  // Unlike a language read from the user's file, one taken from the property is copied into the
  // user's settings.
  EXPECT_EQ(harness.service.TakeCalls(), std::vector<std::wstring>{L"write Settings/Language=1036"});
}

TEST(LanguageChoice, OemBuildsFollowTheUsersLocale) {
  // The region decides for Portuguese and Chinese, where the client has two variants each, but not
  // for German: de_AT gives 1031.
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"pt_BR.UTF-8", 1046}, {"pt_PT.UTF-8", 2070}, {"de_AT.UTF-8", 1031},
      {"zh_TW.UTF-8", 1028}, {"zh_CN.UTF-8", 2052}, {"th_TH.UTF-8", 1033},  // a language the client does not offer
      {"C", 1033},
  };
  for (const auto& [locale, chosen] : cases) {
    // LC_ALL goes before the other locale variables, so the machine's own locale does not affect
    // the result.
    const ScopedEnvironmentVariable all("LC_ALL", locale);
    ClientHarness harness;
    harness.LinkUp();
    harness.SetSpecBuild(L"larko_build");
    EXPECT_EQ(ChooseUiLanguage(harness.settings), chosen) << locale;
    EXPECT_TRUE(harness.service.TakeCalls().empty()) << "an OEM choice is not stored";
  }
}

TEST(LanguageChoice, AChoiceMadeBeforeTheLinkIsStoredAtTheFirstLinkUp) {
  ClientHarness harness;
  EXPECT_EQ(ChooseUiLanguage(harness.settings), 1033);
  // A try without the link writes nothing but keeps the choice pending, as the write after LinkUp
  // shows.
  harness.settings.WriteUnsavedLanguage();
  EXPECT_TRUE(harness.service.TakeCalls().empty()) << "still not linked";
  harness.LinkUp();
  harness.settings.WriteUnsavedLanguage();
  // The pending choice is spent by the call before, so this one adds no second write.
  harness.settings.WriteUnsavedLanguage();
  EXPECT_EQ(harness.service.TakeCalls(), std::vector<std::wstring>{L"write Settings/Language=1033"});

  ClientHarness chosen_meanwhile;
  EXPECT_EQ(ChooseUiLanguage(chosen_meanwhile.settings), 1033);
  // The file gets a language while 1033 is still pending. WriteUnsavedLanguage has to look at the
  // file again, or it would replace 1049.
  chosen_meanwhile.SetUserSetting(L"Settings", L"Language", L"1049");
  chosen_meanwhile.LinkUp();
  chosen_meanwhile.settings.WriteUnsavedLanguage();
  EXPECT_TRUE(chosen_meanwhile.service.TakeCalls().empty()) << "the user's own choice stays";
}

}  // namespace
}  // namespace Veilpath::testing
