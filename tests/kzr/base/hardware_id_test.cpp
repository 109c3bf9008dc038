/*
 * Checks how a machine id file becomes a 16-byte GUID and a longer-lived id value, using small
 * files written for each test. Valid files must give repeatable results that differ between
 * machines and do not expose the file's own bytes. Malformed or absent files must give an error
 * and leave both outputs alone. A last test outside the fixture compares the system's real file
 * with the call that takes no path.
 */
#include "kzr/base/hardware_id.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kzr::base {
namespace {

class HardwareIdTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& name, const std::string& content) {
    const auto path = folder_ / name;
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the path is returned. A file of the same name is overwritten.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Made anew for each test object, since TearDown removes it after each test. The process id in
  // the name keeps test processes that run at the same time out of each other's folder.
  std::filesystem::path folder_ = [] {
    auto path = std::filesystem::temp_directory_path() / ("hwid-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();

  void TearDown() override { std::filesystem::remove_all(folder_); }
};

TEST_F(HardwareIdTest, IsStableDerivedAndDiffersBetweenMachines) {
  const auto first = Write("a", "0123456789abcdef0123456789abcdef\n");
  const auto second = Write("b", "fedcba9876543210fedcba9876543210\n");

  HardwareGuid guid1{}, guid2{}, guid_again{};
  HardwareIdBytes id1{}, id2{}, id_again{};
  ASSERT_EQ(GetHardwareIdFrom(first, guid1, id1), 0);
  ASSERT_EQ(GetHardwareIdFrom(first, guid_again, id_again), 0);
  ASSERT_EQ(GetHardwareIdFrom(second, guid2, id2), 0);

  EXPECT_EQ(guid1, guid_again);
  EXPECT_EQ(id1, id_again);
  EXPECT_NE(guid1, guid2);
  EXPECT_NE(id1, id2);

  // Neither value carries the raw machine id.
  const HardwareGuid raw{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                         0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  EXPECT_NE(guid1, raw);
  // Compares the first 16 bytes of the id with the raw machine id; the next check does the same
  // with the GUID, so the id may not simply begin with either.
  EXPECT_FALSE(std::equal(raw.begin(), raw.end(), id1.begin()));
  EXPECT_FALSE(std::equal(guid1.begin(), guid1.end(), id1.begin()));

  // The 16-byte value reads as a version-4 RFC 4122 UUID.
  for (const auto& guid : {guid1, guid2}) {
    // The version is the high half of byte 6, so 0x4b >> 4 gives 4. The variant is the top two
    // bits of byte 8, so values from 0x80 to 0xbf pass: 0xa7 >> 6 gives 2.
    EXPECT_EQ(guid[6] >> 4, 4);
    EXPECT_EQ(guid[8] >> 6, 2);
  }
}

TEST_F(HardwareIdTest, MissingOrInvalidMachineIdFailsAndLeavesTheOutputs) {
  // The valid form is 32 hex digits. "short" has 31, "too long" has 33, and "not hex" has the
  // right length but ends in g, so each row breaks one rule.
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"uninitialized", "uninitialized\n"},
      {"short", "0123456789abcdef0123456789abcde\n"},
      {"not hex", "0123456789abcdef0123456789abcdeg\n"},
      {"all zero", "00000000000000000000000000000000\n"},
      {"too long", "0123456789abcdef0123456789abcdef0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.content ? Write(c.name, c.content) : folder_ / c.name;
    // Both outputs start zeroed, so a non-zero byte written before the failure shows up in the
    // comparisons below.
    HardwareGuid guid{};
    HardwareIdBytes id{};
    EXPECT_NE(GetHardwareIdFrom(path, guid, id), 0);
    EXPECT_EQ(guid, HardwareGuid{});
    EXPECT_EQ(id, HardwareIdBytes{});
  }
}

TEST_F(HardwareIdTest, AcceptsTheSystemFileFormatWithoutLineEnd) {
  HardwareGuid guid{}, guid_with_line_end{};
  HardwareIdBytes id{}, id_with_line_end{};
  ASSERT_EQ(GetHardwareIdFrom(Write("a", "0123456789abcdef0123456789abcdef"), guid, id), 0);
  ASSERT_EQ(GetHardwareIdFrom(Write("b", "0123456789abcdef0123456789abcdef\n"), guid_with_line_end, id_with_line_end),
            0);
  EXPECT_EQ(id, id_with_line_end);
}

}  // namespace
}  // namespace kzr::base

namespace kzr::base {
namespace {

TEST(HardwareId, SystemMachineIdGivesTheSameIdAsReadingItsFile) {
  // A system without the file skips the test, but a file that exists and holds no valid id fails
  // it at the assertions below.
  if (!std::filesystem::exists(kMachineIdFile)) GTEST_SKIP() << kMachineIdFile << " is missing";
  HardwareGuid guid{}, guid_from_file{};
  HardwareIdBytes id{}, id_from_file{};
  ASSERT_EQ(GetHardwareId(guid, id), 0);
  ASSERT_EQ(GetHardwareIdFrom(kMachineIdFile, guid_from_file, id_from_file), 0);
  EXPECT_EQ(guid, guid_from_file);
  EXPECT_EQ(id, id_from_file);
}

}  // namespace
}  // namespace kzr::base
