/*
 * Checks where each setting id is read from and written to: the user's ini file, the signed config
 * or the registry. The tests prepare the files, query through the environment and compare both the
 * result code and the out value, because on failure some queries write a value and others leave it
 * alone. Further tests cover refused writes, unusable data folders and a change made by another
 * process.
 */
#include "tests/fixtures/child_processes.h"
#include "tests/service/host/environment/environment_fixture.h"

namespace Veilpath::testing {
namespace {

constexpr std::uint32_t kNotFound = 1168;

// Lets the table give ids as plain numbers, including 0 and 9, which are expected to have no
// store.
SettingId Id(int number) { return static_cast<SettingId>(number); }

class EnvironmentSettingsTest : public EnvironmentFixture {};

TEST_F(EnvironmentSettingsTest, EachIdReadsFromItsStore) {
  const struct {
    const char* name;
    const char* ini;          // nullptr: no veilpath.ini
    const char* signed_file;  // nullptr: no config/veilpath.cfg
    bool tampered;
    int id;
    std::uint32_t result;
    std::int32_t value;
  } cases[] = {
      {"no ini: the default of AutoconnectMode", nullptr, nullptr, false, 2, 0, 1},
      {"the Settings default hides Veilpath", "[Veilpath]\nAutoconnectMode=2\n", nullptr, false, 2, 0, 1},
      {"Settings wins", "[Settings]\nAutoconnectMode=0\n[Veilpath]\nAutoconnectMode=2\n", nullptr, false, 2, 0, 0},
      {"an empty default lets Veilpath speak", "[Veilpath]\nPreferredServer=17\n", nullptr, false, 1, 0, 17},
      {"leading digits count", "[Settings]\nPreferredServer=  -42abc\n", nullptr, false, 1, 0, -42},
      {"no digits read 0", "[Settings]\nPreferredServer=abc\n", nullptr, false, 1, 0, 0},
      {"too large saturates", "[Settings]\nPreferredServer=99999999999\n", nullptr, false, 1, 0, 2147483647},
      {"no store", nullptr, nullptr, false, 9, kNotFound, 0},
      {"id 0", nullptr, nullptr, false, 0, kNotFound, 0},
      {"signed: first section", nullptr, "[Veilpath]\nMaxConnectionTimeout=90\n", false, 34, 0, 90},
      {"signed: later section", nullptr, "[Update]\nMaxConnectionTimeout=45\n", false, 34, 0, 45},
      {"signed file missing", nullptr, nullptr, false, 34, kNotFound, 0},
      {"signed file tampered", nullptr, "[Veilpath]\nMaxConnectionTimeout=90\n", true, 34, kNotFound, 0},
      {"signed key missing", nullptr, "[Veilpath]\nOther=1\n", false, 36, 0, 0},
  };
  for (const auto& test : cases) {
    // Files from the previous row must go first, or a row with nullptr would read the old ones.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(data_ / "veilpath.ini");
    std::filesystem::remove(data_ / "config/veilpath.cfg");
    if (test.ini != nullptr) WriteIni(test.ini);
    if (test.signed_file != nullptr) WriteSignedConfig(test.signed_file);
    if (test.tampered) TamperSignedConfig();
    // A starting value that no row expects. Rows that end in kNotFound expect 0, so the integer
    // query writes its out value even on failure.
    std::int32_t value = -99;
    EXPECT_EQ(Make()->QueryIntSetting(Id(test.id), value), test.result) << test.name;
    EXPECT_EQ(value, test.value) << test.name;
  }
}

TEST_F(EnvironmentSettingsTest, TextsAndWideNumbers) {
  WriteSignedConfig("[Veilpath]\nBackendDomain=\n[ExpMessaging]\nBackendDomain=api.example\n");
  WriteIni("[Settings]\nConnectOnSSID=Cafe$Airport\nPreferredServer=x1\n");
  const auto environment = Make();
  std::wstring text = L"kept";
  EXPECT_EQ(environment->QueryStringSetting(SettingId::BackendDomain, text), 0u);
  EXPECT_EQ(text, L"api.example") << "an empty text goes on to the next section";
  EXPECT_EQ(environment->QueryStringSetting(SettingId::ConnectOnSSID, text), 0u);
  EXPECT_EQ(text, L"Cafe$Airport");

  // The environment already read this file successfully, and the same object now refuses it, so
  // the signature is checked again at a later read.
  TamperSignedConfig();
  text = L"kept";
  EXPECT_EQ(environment->QueryStringSetting(SettingId::BackendDomain, text), kNotFound);
  EXPECT_EQ(text, L"kept") << "a tampered file is ignored and the out text left alone";
  EXPECT_EQ(environment->QueryStringSetting(Id(9), text), kNotFound);
  EXPECT_EQ(text, L"kept");

  std::int64_t wide = 5;
  // The wide query is stricter than the integer one: "x1" is an error here and leaves the 5 in
  // place, where QueryIntSetting reads "abc" as 0 and succeeds.
  EXPECT_EQ(environment->QueryInt64Setting(SettingId::PreferredServer, wide), 13u) << "not a number";
  EXPECT_EQ(wide, 5);
  EXPECT_EQ(environment->QueryInt64Setting(SettingId::AutoconnectMode, wide), 0u);
  EXPECT_EQ(wide, 1);
}

TEST_F(EnvironmentSettingsTest, RegistrySettingsRoundTripAndOtherIdsAreNotStored) {
  const auto environment = Make();
  EXPECT_EQ(environment->StoreIntSetting(SettingId::DebugLogging, 1), 0u);
  EXPECT_EQ(environment->StoreStringSetting(SettingId::VpnName, L"home"), 0u);
  EXPECT_EQ(environment->StoreInt64Setting(SettingId::ConnectedTime, -7), 0u);
  std::int32_t number = 0;
  std::wstring text;
  std::int64_t wide = 0;
  EXPECT_EQ(environment->QueryIntSetting(SettingId::DebugLogging, number), 0u);
  EXPECT_EQ(environment->QueryStringSetting(SettingId::VpnName, text), 0u);
  EXPECT_EQ(environment->QueryInt64Setting(SettingId::ConnectedTime, wide), 0u);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(text, L"home");
  EXPECT_EQ(wide, -7);

  // These two ids are read from the ini and the signed config, and the general store calls refuse
  // them. The check on veilpath.ini shows that the refused write did not create the file.
  EXPECT_EQ(environment->StoreIntSetting(SettingId::AutoconnectMode, 2), kNotFound);
  EXPECT_EQ(environment->StoreStringSetting(SettingId::BackendDomain, L"evil.example"), kNotFound);
  EXPECT_FALSE(std::filesystem::exists(data_ / "veilpath.ini"));
}

TEST_F(EnvironmentSettingsTest, PreferredServerGoesToTheUserFileAndFailuresAreReported) {
  EXPECT_EQ(Make()->StorePreferredServer(-3), 0u);
  std::int32_t value = 0;
  // A second environment does the reading, so the value has to come from what the first one saved.
  EXPECT_EQ(Make()->QueryIntSetting(SettingId::PreferredServer, value), 0u);
  EXPECT_EQ(value, -3);

  // Both an empty and a relative data folder leave no usable ini path, so writes fail with 3 or
  // false. Reading still works and gives the default; value held -3 before the loop, so the 1 was
  // really written by the query.
  for (const std::wstring folder : {L"", L"relative/data"}) {
    SetRegistry(PropertyUri::kDataFolder, folder);
    const auto environment = Make();
    std::wstring path;
    EXPECT_EQ(environment->Paths().GetUserIniPath(path), 3u) << "'" << path.size() << "'";
    EXPECT_EQ(environment->StorePreferredServer(4), 3u);
    EXPECT_FALSE(environment->Paths().WriteUserIniValue(L"Settings", L"Language", L"1031"));
    EXPECT_EQ(environment->QueryIntSetting(SettingId::AutoconnectMode, value), 0u) << "reads the default";
    EXPECT_EQ(value, 1);
  }
  // This path is absolute and so passes the folder check, but the directory does not exist and the
  // write itself fails.
  SetRegistry(PropertyUri::kDataFolder, (temp_.path() / "missing").wstring());
  EXPECT_FALSE(Make()->Paths().WriteUserIniValue(L"Settings", L"Language", L"1031")) << "the library's failure";
}

TEST_F(EnvironmentSettingsTest, AnotherProcessesChangeIsSeenAtTheNextRead) {
  WriteIni("[Settings]\nAutoconnectMode=0\n");
  const auto environment = Make();
  std::int32_t value = -1;
  // This read comes before the change so that a value cached by the environment would show up as a
  // stale 0 at the end.
  ASSERT_EQ(environment->QueryIntSetting(SettingId::AutoconnectMode, value), 0u);
  ASSERT_EQ(value, 0);
  // The write runs in a child process, so nothing in this process's memory learns of it and the
  // new value can be found only by going back to the file.
  ASSERT_TRUE(RunInChildren(1, [&](int) {
    return static_cast<int>(kzr::settings::SetPropertyToCustomFile((data_ / "veilpath.ini").wstring(), L"Settings",
                                                                   L"AutoconnectMode", L"2"));
  }));
  ASSERT_EQ(environment->QueryIntSetting(SettingId::AutoconnectMode, value), 0u);
  EXPECT_EQ(value, 2);
}

}  // namespace
}  // namespace Veilpath::testing
