/*
 * Checks how StatisticsProductInfo finds an installation through the registry and reads its
 * edition, GUID and build. A test lays out folders with Install, points a registry key at them
 * with Register, and then constructs the info object; the constructor does the whole lookup, so
 * files and keys must be in place before it runs. Everything lives in the fixture's temporary
 * folder, so a test starts with nothing installed.
 */
#include "service/host/statistics/statistics_product_info.h"
#include "tests/service/host/statistics/statistics_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Veilpath::testing {
namespace {

namespace fs = std::filesystem;
using testing::FixedStatistics;

constexpr wchar_t kQuorv[] = L"SOFTWARE\\Quorv Software\\Quorv";
constexpr wchar_t kQuorv5[] = L"SOFTWARE\\Varnu Software\\Quorv\\5.0";
constexpr wchar_t kQuorv4[] = L"SOFTWARE\\Varnu Software\\Quorv\\4.0";

class ProductInfo : public ::testing::Test {
 protected:
  // An installation with its two folders, its setup file and its module.
  fs::path Install(const std::string& name, const std::string& setup) {
    // The program folder is returned, and its sibling "data" is created beside it because Register
    // derives that path from the parent.
    const fs::path program = fixed_.folder_.path() / name / "program";
    fs::create_directories(program / "setup");
    fs::create_directories(fixed_.folder_.path() / name / "data");
    Veilpath::testing::WriteText(program / "setup" / "setup.ini", setup);
    Veilpath::testing::WriteText(program / "moprek.dll", "");
    return program;
  }

  void Register(const wchar_t* key, const wchar_t* data_value, const wchar_t* program_value, const fs::path& program) {
    const platform::registry::Store& store = fixed_.sources.Registry;
    store.SetText(key, data_value, (program.parent_path() / "data").wstring());
    store.SetText(key, program_value, program.wstring());
  }

  FixedStatistics fixed_;
};

TEST_F(ProductInfo, NothingInstalledKeepsTheDefaults) {
  const StatisticsProductInfo info(fixed_.sources);
  EXPECT_FALSE(info.found);
  EXPECT_EQ(info.edition, "0");
  EXPECT_EQ(info.guid, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(info.build, "");
  EXPECT_EQ(info.midex, fixed_.Midex());
  // The hardware id is reported even without an installation, as 32 bytes written in 64 uppercase
  // hexadecimal digits.
  EXPECT_EQ(info.midex.size(), 64U);
  EXPECT_EQ(info.midex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST_F(ProductInfo, FirstPlaceWhoseFoldersExistIsUsed) {
  // The first place names a folder that is gone; the 5.0 place counts.
  const fs::path gone = Install("gone", "");
  Register(kQuorv, L"DataFolder", L"ProgramFolder", gone);
  fs::remove_all(gone.parent_path() / "data");
  const fs::path five = Install("five", "[Common]\nEdition=7\nGUID={A4B5C6D7-1111-2222-3333-444455556666}\n");
  Register(kQuorv5, L"DataFolder", L"ProgramFolder", five);
  // This place is complete as well, so reading edition 7 and not 4 shows that the search ends at
  // the first usable place.
  Register(kQuorv4, L"Quorv4DataFolder", L"Quorv4ProgramFolder", Install("four", "[Common]\nEdition=4\n"));

  const StatisticsProductInfo info(fixed_.sources);
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.ProgramFolder, five.wstring());
  EXPECT_EQ(info.edition, "7");
  EXPECT_EQ(info.guid, "{A4B5C6D7-1111-2222-3333-444455556666}");
  EXPECT_EQ(info.build, "0");  // the module is there; files carry no version here
}

TEST_F(ProductInfo, OldPlaceHasItsOwnValueNamesAndAMissingModuleLeavesBuildEmpty) {
  // The value starts with 40 digits, and only 39 characters are kept. A braced GUID has 38
  // characters and therefore fits uncut.
  const fs::path four = Install("four", "[Common]\nGUID=0123456789012345678901234567890123456789-cut\n");
  fs::remove(four / "moprek.dll");
  Register(kQuorv4, L"Quorv4DataFolder", L"Quorv4ProgramFolder", four);

  const StatisticsProductInfo info(fixed_.sources);
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.edition, "0");
  EXPECT_EQ(info.guid, "012345678901234567890123456789012345678");  // 39 characters and the terminator
  EXPECT_EQ(info.build, "");
}

TEST_F(ProductInfo, UnreadableHardwareIdThrows) {
  fixed_.sources.MachineIdFile = fixed_.folder_.path() / "missing";
  try {
    const StatisticsProductInfo info(fixed_.sources);
    // Without this line the test would pass if the constructor did not throw.
    ADD_FAILURE() << "no failure";
  } catch (const kzr::exceptions::error& error) {
    // 2 is the Win32 code for a file that is not found, here the missing machine id file.
    EXPECT_EQ(error.Win32Code(), 2);
    EXPECT_STREQ(error.what(), "GetHardwareId");
  }
}

}  // namespace
}  // namespace Veilpath::testing
