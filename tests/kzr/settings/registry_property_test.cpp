#include "kzr/settings/property.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kzr::settings {
namespace {

class RegistryPropertyTest : public ::testing::Test {
 protected:
  Veilpath::testing::TempFolder temp_;
  platform::registry::Store store_{temp_.path() / "registry"};
  RegistryProperties properties_{store_};
};

constexpr wchar_t kVpnName[] = L"registry://LocalMachine/Veilpath/VpnName";
constexpr wchar_t kDebugLogging[] = L"registry://LocalMachine/Veilpath/DebugLogging";
constexpr wchar_t kConnectedTime[] = L"registry://LocalMachine/Veilpath/ConnectedTime";

TEST_F(RegistryPropertyTest, EachFormRoundTripsIntoTheProductKey) {
  EXPECT_TRUE(properties_.UsesDefaultValue(kVpnName));
  ASSERT_EQ(properties_.Set(kVpnName, L"home \u00e9"), 0u);
  ASSERT_EQ(properties_.Set(kDebugLogging, std::uint32_t{1}), 0u);
  ASSERT_EQ(properties_.Set(kConnectedTime, std::int64_t{-2}), 0u);
  EXPECT_FALSE(properties_.UsesDefaultValue(kVpnName));
  std::wstring text;
  std::uint32_t small = 0;
  std::int64_t wide = 0;
  EXPECT_EQ(properties_.Get(kVpnName, text), 0u);
  EXPECT_EQ(text, L"home \u00e9");
  EXPECT_EQ(properties_.Get(kDebugLogging, small), 0u);
  EXPECT_EQ(small, 1u);
  EXPECT_EQ(properties_.Get(kConnectedTime, wide), 0u);
  EXPECT_EQ(wide, -2);
  EXPECT_EQ(properties_.Get(L"REGISTRY://localmachine/veilpath/vpnname", text), 0u);
  EXPECT_EQ(text, L"home \u00e9");
  EXPECT_FALSE(store_.GetText(kPropertyKey, L"VpnName", text)) << "stored under the product key";
  struct stat info {};
  ASSERT_EQ(::stat((store_.folder() / "software%5cquorv%20software%5cveilpath.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "the client reads the product key";
}

TEST_F(RegistryPropertyTest, NeverWrittenReadsEmptyOrZero) {
  std::wstring text = L"x";
  std::uint32_t small = 5;
  std::int64_t wide = 5;
  EXPECT_EQ(properties_.Get(kVpnName, text), 0u);
  EXPECT_EQ(properties_.Get(kDebugLogging, small), 0u);
  EXPECT_EQ(properties_.Get(kConnectedTime, wide), 0u);
  EXPECT_EQ(text, L"");
  EXPECT_EQ(small, 0u);
  EXPECT_EQ(wide, 0);
}

TEST_F(RegistryPropertyTest, NumberSizesMixButTypeErrorsShow) {
  const std::wstring lang = L"registry://LocalMachine/Veilpath/LangID";
  ASSERT_EQ(properties_.Set(lang, std::uint32_t{1031}), 0u);
  std::int64_t wide = 0;
  EXPECT_EQ(properties_.Get(lang, wide), 0u);
  EXPECT_EQ(wide, 1031);
  ASSERT_EQ(properties_.Set(lang, std::int64_t{1028}), 0u);
  std::uint32_t small = 0;
  EXPECT_EQ(properties_.Get(lang, small), 0u);
  EXPECT_EQ(small, 1028u);
  ASSERT_EQ(properties_.Set(lang, std::int64_t{1} << 40), 0u);
  EXPECT_EQ(properties_.Get(lang, small), 13u);
  EXPECT_EQ(small, 0u);
  std::wstring text = L"x";
  EXPECT_EQ(properties_.Get(lang, text), 13u);
  EXPECT_EQ(text, L"");
  EXPECT_EQ(properties_.Get(kVpnName, small), 0u) << "still unwritten";
  ASSERT_EQ(properties_.Set(kVpnName, L"name"), 0u);
  EXPECT_EQ(properties_.Get(kVpnName, small), 13u);
}

TEST_F(RegistryPropertyTest, OtherAddressesAreRefused) {
  for (const wchar_t* uri : {L"registry://LocalMachine/Veilpath/", L"registry://CurrentUser/Veilpath/VpnName",
                             L"registry://LocalMachine/Other/VpnName", L"registry://LocalMachine/Veilpath/a\\b",
                             L"file:///etc/passwd", L""}) {
    std::wstring text = L"x";
    EXPECT_EQ(properties_.Get(uri, text), 87u) << uri;
    EXPECT_EQ(text, L"");
    EXPECT_EQ(properties_.Set(uri, L"v"), 87u) << uri;
    EXPECT_TRUE(properties_.UsesDefaultValue(uri));
  }
}

TEST(RegistryProperty, FreeFunctionsUseTheSystemStore) {
  const Veilpath::testing::TempFolder root;
  const Veilpath::testing::ScopedEnvironmentVariable root_variable("VEILPATH_ROOT", root.path().string());
  EXPECT_TRUE(PropertyUsesDefaultValue(kVpnName));
  EXPECT_EQ(SetProperty(kVpnName, L"n"), 0u);
  std::wstring text;
  EXPECT_EQ(GetProperty(kVpnName, text), 0u);
  EXPECT_EQ(text, L"n");
  EXPECT_FALSE(PropertyUsesDefaultValue(kVpnName));
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "var/lib/veilpath/registry"));
}

}  // namespace
}  // namespace kzr::settings
