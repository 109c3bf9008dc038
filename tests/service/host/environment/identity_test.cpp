/*
 * Checks what the environment reports about the client and its build: GUID and hardware id,
 * interface language, OEM build kind, referral key, folders and version. Most tests set registry
 * values and then ask a new environment, while some keep one object to show whether a value is
 * cached or read again. Out parameters are often reused with old contents, which shows that a call
 * overwrites or clears them.
 */
#include "service/engine/common/registry_helpers.h"
#include "tests/service/host/environment/environment_fixture.h"

namespace Veilpath::testing {
namespace {

class EnvironmentIdentityTest : public EnvironmentFixture {};

// The machine id "0123456789abcdef0123456789abcdef" as the base library derives it.
constexpr char kGoldenGuid[] = "64481d79-a320-42f3-8a35-5d1a21a1f179";
// Both golden values depend on the machine id text that the fixture writes; changing that text
// changes both.
constexpr char kGoldenHardwareId[] = "79e79a2e20cf303fc48d3d0bfa9204ba1ef84d858c11b751d60456f61d3e2bc7";

TEST_F(EnvironmentIdentityTest, IdentityFromTheHardwareIdHasItsExactForm) {
  ClientIdentityRecord identity;
  Make()->GetClientIdentity(identity);
  EXPECT_EQ(identity.Reserved, "");
  EXPECT_EQ(identity.ClientGuid, kGoldenGuid);
  EXPECT_EQ(identity.HardwareId, kGoldenHardwareId);

  // The record still holds the values from the first call, so equality with an empty one shows
  // that the call clears it when no hardware id can be read.
  std::filesystem::remove(machine_id_);
  Make()->GetClientIdentity(identity);
  EXPECT_EQ(identity, ClientIdentityRecord{}) << "no hardware id: nothing";
}

TEST_F(EnvironmentIdentityTest, RegistryGuidIsMadeOnceAndKept) {
  SetRegistry(PropertyUri::kForTestingPurposes, L"UseRegistryGuid");
  ClientIdentityRecord first;
  Make()->GetClientIdentity(first);
  ASSERT_EQ(first.ClientGuid.size(), 36u);
  EXPECT_NE(first.ClientGuid, kGoldenGuid);
  // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), where a GUID carries its
  // version.
  EXPECT_EQ(first.ClientGuid[14], '4');
  std::wstring stored;
  EXPECT_EQ(properties_.Get(PropertyUri::kKwsGuid, stored), 0u);
  EXPECT_EQ(stored, std::wstring(first.ClientGuid.begin(), first.ClientGuid.end()));

  ClientIdentityRecord again;
  Make()->GetClientIdentity(again);
  EXPECT_EQ(again.ClientGuid, first.ClientGuid) << "a later service start reads the same GUID";
  EXPECT_EQ(again.HardwareId, kGoldenHardwareId);

  // Only the hardware id depends on the file, so it becomes empty although the record held the
  // golden value before the call.
  std::filesystem::remove(machine_id_);
  Make()->GetClientIdentity(again);
  EXPECT_EQ(again.ClientGuid, first.ClientGuid) << "the registry GUID stands without a hardware id";
  EXPECT_EQ(again.HardwareId, "");
}

TEST_F(EnvironmentIdentityTest, TestSwitchIsReadOnlyFromTheRegistry) {
  // The ini has the exact spelling and the registry a lower-case one. Neither turns the switch on,
  // so the ini is not consulted and the registry text is compared with case. The untouched
  // kKwsGuid shows that no GUID was made either.
  WriteIni("[Settings]\nForTestingPurposes=UseRegistryGuid\n[Veilpath]\nForTestingPurposes=UseRegistryGuid\n");
  SetRegistry(PropertyUri::kForTestingPurposes, L"useregistryguid");
  ClientIdentityRecord identity;
  Make()->GetClientIdentity(identity);
  EXPECT_EQ(identity.ClientGuid, kGoldenGuid);
  EXPECT_TRUE(properties_.UsesDefaultValue(PropertyUri::kKwsGuid));
}

TEST_F(EnvironmentIdentityTest, UiLanguage) {
  const struct {
    const char* ini;
    std::int64_t lang_id;
    const char* language;
  } cases[] = {
      {"", 1028, "tw"},
      {"", 1031, "de"},
      {"", 0, "en"},
      {"[Settings]\nLanguage=1036\n", 1031, "fr"},
      {"", 2052, "zh"},
      {"", 0x0455, "en"},
      {"[Settings]\nLanguage=1028\n", 0, "tw"},
      {"[Settings]\nLanguage=x\n", 1049, "ru"},
  };
  for (const auto& test : cases) {
    // Writing an empty text also matters, as it empties the ini left by the previous row.
    WriteIni(test.ini);
    SetRegistry(PropertyUri::kLangId, test.lang_id);
    std::string language;
    Make()->GetUiLanguage(language);
    EXPECT_EQ(language, test.language) << test.ini << " / " << test.lang_id;
  }
}

TEST_F(EnvironmentIdentityTest, OemBuildKindIsWorkedOutOnceInItsOrder) {
  // The names are matched as case-sensitive substrings in a fixed order: "x-larko_build" gives 5,
  // and "tolu_build qd_build" gives 4 because qd_build is tried before tolu_build, wherever it
  // stands in the text. An empty text is 3, and one with no known name is 9.
  const std::pair<std::wstring_view, std::int32_t> cases[] = {
      {L"", 3},           {L"qd_build", 4},     {L"x-larko_build", 5},
      {L"tolu_build", 6}, {L"fenraq_build", 7}, {L"vimbrel_build", 8},
      {L"something", 9},  {L"QD_BUILD", 9},     {L"tolu_build qd_build", 4},
  };
  for (const auto& [spec_build, kind] : cases) {
    SetRegistry(PropertyUri::kSpecBuild, spec_build);
    EXPECT_EQ(Make()->GetOemBuildKind(), kind) << std::string(spec_build.begin(), spec_build.end());
  }
  // One object is kept from here on, since the kind is worked out at the first call and later
  // registry changes do not reach it. The loop above needs a new environment for each row for that
  // reason.
  SetRegistry(PropertyUri::kSpecBuild, L"larko_build");
  const auto environment = Make();
  EXPECT_EQ(environment->GetOemBuildKind(), 5);
  SetRegistry(PropertyUri::kSpecBuild, L"tolu_build");
  EXPECT_EQ(environment->GetOemBuildKind(), 5) << "cached";
}

TEST_F(EnvironmentIdentityTest, ReferralKeyOnlyForKindSix) {
  ASSERT_FALSE(store_.SetText(kServiceKey, L"RefKey", L"ref-\u00e9"));
  std::string key = "old";
  Make()->GetRefKey(key);
  EXPECT_EQ(key, "") << "kind 3";
  // For kind 3 the clear deletes nothing: the key is still there to be read below, once the kind
  // is 6.
  EXPECT_EQ(Make()->ClearRefKey(), 0u);

  SetRegistry(PropertyUri::kSpecBuild, L"tolu_build");
  const auto environment = Make();
  environment->GetRefKey(key);
  // The stored wide text comes back as UTF-8, so U+00E9 takes the two bytes C3 A9.
  EXPECT_EQ(key, "ref-\xC3\xA9");
  EXPECT_EQ(environment->ClearRefKey(), 1u);
  environment->GetRefKey(key);
  EXPECT_EQ(key, "");
  EXPECT_EQ(environment->ClearRefKey(), 0u) << "nothing left to delete";
}

TEST_F(EnvironmentIdentityTest, FoldersVersionAndBuildText) {
  SetRegistry(PropertyUri::kProgramFolder, L"/opt/veilpath");
  SetRegistry(PropertyUri::kVersionBuild, std::int64_t{0x12345});
  const auto environment = Make();
  std::wstring path = L"old";
  EXPECT_EQ(environment->GetFolder(L"DataFolder", path), 0u);
  EXPECT_EQ(path, data_.wstring() + L"/");
  EXPECT_EQ(environment->GetFolder(L"ProgramFolder", path), 0u);
  EXPECT_EQ(path, L"/opt/veilpath/");
  EXPECT_EQ(environment->GetFolder(L"datafolder", path), 0u) << "only the exact name means the data folder";
  EXPECT_EQ(path, L"/opt/veilpath/");
  // The environment made above sees this change, so folders are read at each call. An empty folder
  // succeeds with an empty path and gets no slash, while a relative one returns 3 and clears the
  // path.
  SetRegistry(PropertyUri::kDataFolder, L"");
  EXPECT_EQ(environment->GetFolder(L"DataFolder", path), 0u);
  EXPECT_EQ(path, L"");
  SetRegistry(PropertyUri::kDataFolder, L"var/lib");
  EXPECT_EQ(environment->GetFolder(L"DataFolder", path), 3u);
  EXPECT_EQ(path, L"");

  const auto version = environment->GetProductVersion();
  EXPECT_EQ(version.major, 1);
  // Only the low 16 bits of the build number are kept: 0x12345 becomes 0x2345, which the build
  // text below shows in decimal as 9029.
  EXPECT_EQ(version.build, 0x2345);
  std::wstring text;
  environment->GetBuildDescription(text);
  EXPECT_EQ(text, L" | KWS build: 1.9029 | ");
}

}  // namespace
}  // namespace Veilpath::testing
