#include "kzr/settings/property.h"
#include "tests/fixtures/child_processes.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace kzr::settings {
namespace {

class CustomFileTest : public ::testing::Test {
 protected:
  Veilpath::testing::TempFolder temp_;
  std::filesystem::path path_ = temp_.path() / "veilpath.ini";
  std::wstring file_ = path_.wstring();

  void Write(std::string_view text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
};

TEST_F(CustomFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  std::wstring text;
  EXPECT_EQ(GetPropertyFromCustomFile(file_, L"Settings", L"AutoconnectMode", L"1", text), 0u);
  EXPECT_EQ(text, L"1") << "missing file";
  EXPECT_EQ(GetPropertyFromCustomFile((temp_.path() / "no/such.ini").wstring(), L"S", L"K", L"d", text), 0u);
  EXPECT_EQ(text, L"d") << "missing folder";

  Write(
      "; comment\nTop=outside\n[Settings]\nLanguage = de \n# Logging=yes\nQuoted=\"  spaced \"\n"
      "[Veilpath]\nPreferredServer=17\n[settings]\nLater=ignored\n");
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    std::wstring expected;
  } cases[] = {
      {L"Settings", L"Language", L"de"},
      {L"SETTINGS", L"language", L"de"},
      {L"Settings", L"Quoted", L"  spaced "},
      {L"Settings", L"Logging", L"default"},
      {L"Settings", L"Later", L"default"},
      {L"Settings", L"PreferredServer", L"default"},
      {L"Veilpath", L"PreferredServer", L"17"},
      {L"Missing", L"Language", L"default"},
      {L"", L"Top", L"default"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPropertyFromCustomFile(file_, c.section, c.key, L"default", text), 0u);
    EXPECT_EQ(text, c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(CustomFileTest, NumbersParseAsSignedDecimal) {
  Write("[N]\na=123\nb= -5 \nc=+7\nd=12x\ne=99999999999999999999\nf=\ng=-9223372036854775808\n");
  const struct {
    const wchar_t* key;
    std::uint32_t result;
    std::int64_t value;
  } cases[] = {{L"a", 0, 123}, {L"b", 0, -5},  {L"c", 0, 7},         {L"d", 13, 42},
               {L"e", 13, 42}, {L"f", 13, 42}, {L"g", 0, INT64_MIN}, {L"missing", 0, 42}};
  for (const auto& c : cases) {
    std::int64_t value = 0;
    EXPECT_EQ(GetPropertyFromCustomFile(file_, L"N", c.key, 42, value), c.result) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }
}

TEST_F(CustomFileTest, WritingKeepsEveryOtherLine) {
  Write("\xEF\xBB\xBF; kept comment\r\n[Settings]\r\nLanguage=de\r\n\r\n[Veilpath]\r\nA=1\r\n");
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"settings", L"LANGUAGE", L"fr"), 0u);
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"Settings", L"DesktopShortcut", L"1"), 0u);
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"Veilpath", L"PreferredServer", std::int64_t{-17}), 0u);
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"New", L"Name", L"caf\u00e9"), 0u);
  EXPECT_EQ(Read(),
            "\xEF\xBB\xBF; kept comment\r\n[Settings]\r\nLanguage=fr\r\nDesktopShortcut=1\r\n\r\n"
            "[Veilpath]\r\nA=1\r\nPreferredServer=-17\r\n\r\n[New]\r\nName=caf\xC3\xA9\r\n");
  std::int64_t number = 0;
  EXPECT_EQ(GetPropertyFromCustomFile(file_, L"Veilpath", L"PreferredServer", 0, number), 0u);
  EXPECT_EQ(number, -17);
}

TEST_F(CustomFileTest, AStrayCarriageReturnIsNoPartOfAValueSoARewriteKeepsIt) {
  // A file of "\n" lines with one "\r\r\n" line: a rewrite writes "\n" line ends.
  Write("[Veilpath]\nA=1\r\r\nB=2\n");
  std::wstring before;
  EXPECT_EQ(GetPropertyFromCustomFile(file_, L"Veilpath", L"A", L"", before), 0u);
  EXPECT_EQ(before, L"1");
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"Veilpath", L"B", L"3"), 0u);
  std::wstring after;
  EXPECT_EQ(GetPropertyFromCustomFile(file_, L"Veilpath", L"A", L"", after), 0u);
  EXPECT_EQ(after, before);
}

TEST_F(CustomFileTest, WritingCreatesAReadableFileAndRefusesWhatWouldNotReadBack) {
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"Veilpath", L"Padded", L" two  "), 0u);
  std::wstring text;
  EXPECT_EQ(GetPropertyFromCustomFile(file_, L"Veilpath", L"Padded", L"", text), 0u);
  EXPECT_EQ(text, L" two  ");
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  const std::string before = Read();
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"Veilpath", L"Evil", L"x\n[Other]\nKey=1"), 87u);
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"Veil]path", L"K", L"v"), 87u);
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"Veilpath", L"K=ey", L"v"), 87u);
  EXPECT_EQ(SetPropertyToCustomFile(file_, L"Veilpath", L"", L"v"), 87u);
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(SetPropertyToCustomFile((temp_.path() / "no/such.ini").wstring(), L"S", L"K", L"v"), 3u);
}

TEST_F(CustomFileTest, NewFileIsReadableByTheClientWhateverTheUmask) {
  const mode_t previous = ::umask(077);
  const auto result = SetPropertyToCustomFile(file_, L"Settings", L"Language", L"1031");
  ::umask(previous);
  ASSERT_EQ(result, 0u);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(CustomFileTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  constexpr int kProcesses = 3;
  constexpr int kKeysEach = 15;
  ASSERT_TRUE(Veilpath::testing::RunInChildren(kProcesses, [&](int p) {
    for (int k = 0; k < kKeysEach; ++k) {
      const auto key = L"P" + std::to_wstring(p) + L"K" + std::to_wstring(k);
      if (SetPropertyToCustomFile(file_, L"S", key, std::int64_t{k}) != 0) return 1;
    }
    return 0;
  }));
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeysEach; ++k) {
      std::int64_t value = -1;
      EXPECT_EQ(
          GetPropertyFromCustomFile(file_, L"S", L"P" + std::to_wstring(p) + L"K" + std::to_wstring(k), -1, value), 0u);
      EXPECT_EQ(value, k);
    }
  }
}

TEST(PropertyStore, NumbersNameTheLibrarysFiles) {
  const Veilpath::testing::ScopedEnvironmentVariable root("VEILPATH_ROOT", "/tmp/veilpath-root");
  EXPECT_EQ(PropertyStoreFile(PropertyStore::kUserSettings), "/tmp/veilpath-root/var/lib/veilpath/veilpath.ini");
  EXPECT_EQ(PropertyStoreFile(PropertyStore::kProductDefaults).filename(), "veilpath.defaults.ini");
  std::wstring text;
  EXPECT_EQ(GetProperty(static_cast<PropertyStore>(2), L"Veilpath", L"Logging", L"none", text), 87u);
  EXPECT_EQ(text, L"none");
  EXPECT_EQ(GetProperty(PropertyStore::kUserSettings, L"Veilpath", L"Logging", L"", text), 0u);
  EXPECT_EQ(text, L"");
}

}  // namespace
}  // namespace kzr::settings
