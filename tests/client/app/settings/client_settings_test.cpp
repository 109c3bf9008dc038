/*
 * Checks the client's settings: folders, the user's stored values, writes through the service, the
 * OEM build kind, language codes, the first-run stamp and the desktop shortcut. Reads come from
 * the user's file in the data folder, while writes go over the link and are seen as the calls the
 * harness's service recorded. TakeCalls hands over those calls, so a later check sees only newer
 * ones.
 */
#include "client/app/settings/client_settings.h"

#include "client/app/settings/oem_build_kind.h"
#include "client/ui_lib/ui_language.h"
#include "tests/client/app/fixtures/client_harness.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(ClientSettings, FoldersEndWithASeparatorAndAMissingDataFolderReadsNothing) {
  ClientHarness harness;
  EXPECT_EQ(harness.settings.GetClientFolder(L"DataFolder"), (harness.folder.path() / "data").wstring() + L"/");
  EXPECT_EQ(harness.settings.GetClientFolder(L"ProgramFolder"), (harness.folder.path() / "program").wstring() + L"/");
  harness.SetUserSetting(L"Veilpath", L"PreferredServer", L"12");
  EXPECT_EQ(harness.settings.ReadUserSetting(L"Veilpath", L"PreferredServer", L"0"), L"12");
  EXPECT_EQ(harness.settings.ReadUserSetting(L"Veilpath", L"Missing", L"0"), L"0");

  // The stored 12 is out of reach without a data folder. The overload with an out parameter then
  // returns 3 and still replaces "untouched" with the default, so callers can use the value
  // without looking at the code.
  harness.properties.Set(L"registry://LocalMachine/Veilpath/DataFolder", std::wstring());
  std::wstring value = L"untouched";
  EXPECT_EQ(harness.settings.ReadUserSetting(L"Veilpath", L"PreferredServer", value, L"0"), 3u);
  EXPECT_EQ(value, L"0");
  EXPECT_EQ(harness.settings.GetClientFolder(L"DataFolder"), L"");
}

TEST(ClientSettings, WritesGoThroughTheServiceOnlyWhileLinked) {
  ClientHarness harness;
  EXPECT_EQ(harness.settings.WriteUserSetting(L"Veilpath", L"PreferredServer", L"7"), ServiceUnreachable);
  ASSERT_EQ(harness.link.ConnectServiceRpc(harness.stop), 0u);
  EXPECT_EQ(harness.settings.WriteUserSetting(L"Veilpath", L"PreferredServer", L"7"), ServiceUnreachable)
      << "a session, but the watcher has not said linked";
  harness.LinkUp();
  EXPECT_EQ(harness.settings.WriteUserSetting(L"Veilpath", L"PreferredServer", L"7"), 0u);
  // One call only: the two writes made before LinkUp were refused on the client's side and were
  // not kept for later.
  EXPECT_EQ(harness.service.TakeCalls(), std::vector<std::wstring>{L"write Veilpath/PreferredServer=7"});
}

TEST(ClientSettings, OemBuildKindOfTheSpecBuild) {
  // The names are looked for anywhere in the text: "vimbrel_build2" is still 8 despite its tail.
  // An empty text has a kind of its own, 3, apart from the 9 of a text with no known name.
  const std::pair<std::wstring_view, std::uint32_t> cases[] = {
      {L"", 3},
      {L"qd_build", 4},
      {L"x_tolu_build_qd_build", 4},  // qd is tested first
      {L"larko_build", 5},
      {L"my_tolu_build", 6},
      {L"fenraq_build", 7},
      {L"vimbrel_build2", 8},
      {L"QD_BUILD", 9},  // case counts
      {L"retail", 9},
  };
  for (const auto& [spec_build, kind] : cases) EXPECT_EQ(OemBuildKindOf(spec_build), kind) << spec_build.size();

  ClientHarness harness;
  harness.SetSpecBuild(L"tolu_build");
  EXPECT_EQ(harness.settings.OemBuildKind(), 6u);
  // The kind stays as first worked out, so a test has to set the spec build before anything asks
  // for it.
  harness.SetSpecBuild(L"qd_build");
  EXPECT_EQ(harness.settings.OemBuildKind(), 6u) << "computed once per process";
}

TEST(ClientSettings, LanguageCodes) {
  // A language of 0 stands for this global, hence "de" and "DE" in the table for 1031. It is set
  // back to 0 at the end because other tests in the process share it.
  UiLanguage = 1031;
  const std::tuple<std::uint16_t, bool, std::wstring_view> cases[] = {
      {1046, true, L"pt"}, {1033, false, L"US"}, {1028, true, L"tw"},   {3076, true, L"tw"},
      {5124, true, L"tw"}, {2052, true, L"zh"},  {4100, true, L"zh"},   {1046, false, L"BR"},
      {0, true, L"de"},    {0, false, L"DE"},    {0x0455, true, L"en"}, {0x0455, false, L"en"},
  };
  for (const auto& [language, language_form, code] : cases) {
    EXPECT_EQ(ClientSettings::LanguageCode(language, language_form), code) << language << " " << language_form;
  }
  UiLanguage = 0;
}

TEST(ClientSettings, FirstRunIsStampedOnceAndOnlyOnTwoOemKinds) {
  for (const auto& [spec_build, stamped] : {std::pair{L"qd_build", true}, std::pair{L"tolu_build", true},
                                            std::pair{L"larko_build", false}, std::pair{L"", false}}) {
    // A fresh harness for each spec build, since one harness keeps the first kind it works out.
    // The builds are of kinds 4, 6, 5 and 3, and only 4 and 6 are stamped.
    ClientHarness harness;
    harness.SetSpecBuild(spec_build);
    harness.LinkUp();
    harness.settings.StampFirstRun();
    const auto calls = harness.service.TakeCalls();
    const std::wstring expected = L"write Veilpath/FirstRunTimestamp=1577836800";  // the virtual clock's calendar
    EXPECT_EQ(calls, stamped ? std::vector<std::wstring>{expected} : std::vector<std::wstring>{}) << spec_build;
    // The stamp is put into the user's file by hand; the second call finds it there and writes
    // nothing.
    harness.SetUserSetting(L"Veilpath", L"FirstRunTimestamp", L"1577836800");
    harness.settings.StampFirstRun();
    EXPECT_TRUE(harness.service.TakeCalls().empty()) << "once stored, never again";
  }
}

TEST(ClientSettings, DesktopShortcutRequestsStoreTheirChoiceUnlessTheServiceIsUnreachable) {
  ClientHarness harness;
  EXPECT_EQ(harness.settings.CreateDesktopShortcut(), ServiceUnreachable);
  harness.LinkUp();
  EXPECT_EQ(harness.settings.CreateDesktopShortcut(), 0u);
  EXPECT_EQ(harness.settings.RemoveDesktopShortcut(), 0u);
  // The refused first request left neither a shortcut call nor a stored choice. Once linked, the
  // service is asked first and the choice written after it.
  EXPECT_EQ(harness.service.TakeCalls(),
            (std::vector<std::wstring>{L"shortcut on", L"write Settings/DesktopShortcut=1", L"shortcut off",
                                       L"write Settings/DesktopShortcut=0"}));
}

}  // namespace
}  // namespace Veilpath::testing
