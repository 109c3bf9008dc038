/*
 * Checks the reading and writing of zip resource packs, with results given as Win32 error numbers.
 * Tests build a pack with MakePack, then open it with a new object, so that what they read comes
 * from the file and not from the writer's memory. Some change the archive's bytes in between to
 * provoke failures. The other helpers list or check entries independently of ResFileZip. A new
 * pack begins with a marker entry, so entry counts are one higher than the entries added.
 */
#include "client/browser/res_file_zip.h"

#include "client/browser/zip_errors.h"
#include "kzr/base/digest.h"
#include "kzr/base/win32_error.h"
#include "platform/os/hex.h"
#include "platform/os/utf8.h"
#include "tests/client/browser/zip_bytes.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using namespace Veilpath::testing;

class ResFileZipTest : public ::testing::Test {
 protected:
  std::wstring Pack() const { return platform::os::WideFromUtf8(pack_path().string()); }
  std::filesystem::path pack_path() const { return folder.path() / "resources.pak"; }

  // A pack made at test time with the given entries.
  void MakePack(const std::vector<std::pair<std::wstring, std::string>>& entries) {
    // Local to the helper, so the writer is destroyed before the test opens the pack again.
    ResFileZip zip(Pack(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    for (const auto& [name, content] : entries) {
      ASSERT_EQ(zip.AddEntry(name.c_str(), content.data(), static_cast<std::uint32_t>(content.size()), nullptr, false),
                0u);
    }
  }

  // Asks for the size with a null buffer, then reads into a buffer of that size. An empty entry
  // succeeds on the first call, so the second is made only after 122. Failures give "<error>", and
  // the number goes to result when the caller wants it.
  std::string Read(ResFileZip& zip, const wchar_t* name, std::uint32_t* result = nullptr) {
    std::uint32_t size = 0;
    std::uint32_t error = zip.ReadEntry(name, nullptr, &size);
    std::string content(size, '\0');
    if (error == 122) error = zip.ReadEntry(name, content.data(), &size);
    if (result != nullptr) *result = error;
    return error == 0 ? content : std::string("<error>");
  }

  TempFolder folder;
};

// 122 means that the buffer is missing or too small, and the size needed is then written back. The
// 1000-byte try therefore sets size to 1234, which the next call uses as its capacity. An empty
// entry has nothing to fetch and gives 0 even without a buffer.
TEST_F(ResFileZipTest, SizeQueryThenRead) {
  const std::string content(1234, 'x');
  MakePack({{L"css/main.css", content}, {L"empty.txt", ""}});
  ResFileZip zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  std::uint32_t size = 0;
  EXPECT_EQ(zip.ReadEntry(L"css/main.css", nullptr, &size), 122u);
  EXPECT_EQ(size, 1234u);
  std::string small(1000, '\0');
  size = 1000;
  EXPECT_EQ(zip.ReadEntry(L"css/main.css", small.data(), &size), 122u);
  EXPECT_EQ(size, 1234u);
  std::string buffer(1234, '\0');
  EXPECT_EQ(zip.ReadEntry(L"css/main.css", buffer.data(), &size), 0u);
  EXPECT_EQ(buffer, content);

  size = 0;
  EXPECT_EQ(zip.ReadEntry(L"empty.txt", nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(zip.ReadEntry(nullptr, nullptr, &size), 87u);
  EXPECT_EQ(zip.ReadEntry(L"empty.txt", nullptr, nullptr), 87u);
}

TEST_F(ResFileZipTest, NewArchiveStartsWithTheMarkerEntry) {
  MakePack({{L"page.htm", "<p>"}});
  EXPECT_EQ(ZipEntryNames(pack_path()), (std::vector<std::string>{"QuorvResourceFile.dat", "page.htm"}));
  const auto entries = ZipEntriesCrcChecked(pack_path());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at("QuorvResourceFile.dat"), "");
}

// The stored name is the first 215 characters followed by the SHA-1 digest in hexadecimal. The
// digest has 20 bytes, so 40 digits, and 215 + 40 = 255. It is taken over the whole name as
// UTF-16LE, here 600 bytes, so long names with the same beginning still differ.
TEST_F(ResFileZipTest, LongNamesAreStoredWithADigestTail) {
  const std::wstring long_name(300, L'n');
  MakePack({{long_name, "long"}});
  const std::string utf16 = platform::os::Utf16LeFromWide(long_name);
  kzr::base::Sha1Digest digest{};
  kzr::base::sha1GenerateHash(utf16.data(), utf16.size(), digest);
  const std::string expected = std::string(215, 'n') + platform::os::HexFromBytes(digest);
  EXPECT_EQ(ZipEntryNames(pack_path()).back(), expected);

  // Found again through a fresh object's index (minizip's own search refuses
  // names of 256 bytes and more).
  ResFileZip zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(Read(zip, long_name.c_str()), "long");
}

// The limit for shortening counts wide characters, not stored bytes: 255 characters stay whole
// although they take 255 * 2 = 510 or 255 * 3 = 765 bytes.
TEST_F(ResFileZipTest, StoredNamesOfUpTo765Utf8BytesAreIndexedWhole) {
  // 255 units of two and three UTF-8 bytes: beyond minizip's own search (255
  // bytes) and beyond a 260-byte name buffer.
  const std::wstring accented(255, L'\u00e9');
  const std::wstring wide(255, L'\u20ac');
  MakePack({{accented, "510 bytes"}, {wide, "765 bytes"}});
  ResFileZip zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(Read(zip, accented.c_str()), "510 bytes");
  EXPECT_EQ(Read(zip, wide.c_str()), "765 bytes");
}

// Results with no entry of their own, such as -3 and 7, become 31. For -1 the thread's last error
// is used, with 31 in its place when that is 0.
TEST(ZipErrors, MinizipResultsAsWin32Numbers) {
  const std::pair<int, std::uint32_t> cases[] = {{0, 0},       {-100, 259}, {-102, 87}, {-103, 13},
                                                 {-104, 1359}, {-105, 23},  {-3, 31},   {7, 31}};
  for (const auto& [result, win32] : cases) EXPECT_EQ(Win32FromZipResult(result), win32) << result;
  kzr::win32::SetLastError(0);
  EXPECT_EQ(Win32FromZipResult(-1), 31u);  // a failure never reads as success
  kzr::win32::SetLastError(5);
  EXPECT_EQ(Win32FromZipResult(-1), 5u);
  // The last error outlives the test, so it is put back to 0 for those that follow.
  kzr::win32::SetLastError(0);
}

TEST_F(ResFileZipTest, NameDifferingInCaseIsFoundByTheDirectorySearch) {
  MakePack({{L"css/main.css", "body{}"}});
  ResFileZip zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(Read(zip, L"CSS/Main.CSS"), "body{}");
  std::uint32_t size = 7;
  EXPECT_EQ(zip.ReadEntry(L"missing.css", nullptr, &size), 259u);
  // A name that is not found leaves the caller's size untouched.
  EXPECT_EQ(size, 7u);
}

// Three different refusals: no file to open, a file that is no archive, and CREATE_NEW where a
// file already exists.
TEST_F(ResFileZipTest, OpenFailures) {
  ResFileZip missing(Pack(), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(missing.Open(), 2u);
  WriteText(pack_path(), "this is not a zip archive");
  ResFileZip not_zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(not_zip.Open(), 110u);
  ResFileZip exists(Pack(), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  EXPECT_EQ(exists.Open(), 80u);
}

TEST_F(ResFileZipTest, ArchiveLargerThanTheBoundIsNotCopiedIntoMemory) {
  MakePack({{L"a.htm", "a"}});
  const std::string archive = ReadText(pack_path());
  // The readable archive behind leading bytes (a hole: no disk used).
  const auto place_after = [&](std::uintmax_t leading) {
    // Emptying the file first and then growing it makes all the leading bytes zero. Opening with
    // both in and out keeps them, where out alone would truncate the file, and ate puts the
    // archive after them.
    std::filesystem::resize_file(pack_path(), 0);
    std::filesystem::resize_file(pack_path(), leading);
    std::ofstream out(pack_path(), std::ios::binary | std::ios::in | std::ios::ate);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  };
  place_after(1u << 20);
  ResFileZip small(Pack(), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(Read(small, L"a.htm"), "a");
  // 64 MiB of leading bytes plus the archive is just over 64 MiB. The same archive behind 1 MiB
  // was readable, so only the size can cause the refusal.
  place_after(64u << 20);
  ResFileZip huge(Pack(), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(huge.Open(), 110u);
}

TEST_F(ResFileZipTest, WritesWithoutWriteAccessAreRefused) {
  MakePack({{L"a.htm", "a"}});
  ResFileZip zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  const std::string source = (folder.path() / "source.txt").string();
  WriteText(source, "s");
  EXPECT_EQ(zip.AddEntry(L"b.htm", "b", 1, nullptr, false), 5u);
  EXPECT_EQ(zip.AddFolder(L"docs"), 5u);
  EXPECT_EQ(zip.AddFile(L"c.htm", platform::os::WideFromUtf8(source).c_str(), false), 5u);
  // The marker and "a.htm": none of the three refused writes added an entry.
  EXPECT_EQ(ZipEntryNames(pack_path()).size(), 2u);
}

TEST_F(ResFileZipTest, DuplicateIsRefusedByAFreshObjectBeforeAnyRead) {
  MakePack({{L"a.htm", "a"}});
  const std::string before = ReadText(pack_path());
  // The object has read nothing yet: its index must still know "a.htm".
  ResFileZip zip(Pack(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_EQ(zip.AddEntry(L"a.htm", "other", 5, nullptr, false), 80u);
  // Comparing the bytes shows that the refusal came before anything was written.
  EXPECT_EQ(ReadText(pack_path()), before);
}

TEST_F(ResFileZipTest, OverwriteRewritesTheArchiveWithEveryCrcIntact) {
  MakePack({{L"a.htm", std::string(5000, 'a')}, {L"b.htm", "old b"}, {L"c.htm", "c"}});
  ResFileZip zip(Pack(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_EQ(zip.AddEntry(L"b.htm", "new b", 5, nullptr, true), 0u);
  // The replaced entry is dropped and added again at the end, so "b.htm" now follows "c.htm". Code
  // must not rely on entries keeping their place.
  EXPECT_EQ(ZipEntryNames(pack_path()), (std::vector<std::string>{"QuorvResourceFile.dat", "a.htm", "c.htm", "b.htm"}));
  const auto entries = ZipEntriesCrcChecked(pack_path());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at("a.htm"), std::string(5000, 'a'));
  EXPECT_EQ(entries->at("b.htm"), "new b");
  EXPECT_EQ(Read(zip, L"b.htm"), "new b");
}

// Replacing "a.htm" means carrying the other entries over, and "c.htm", the last, has a broken
// header. The failure must leave the original bytes as they were, and the same object must still
// be able to read "b.htm".
TEST_F(ResFileZipTest, RemovalFailingMidwayLeavesThePackByteIdentical) {
  MakePack({{L"a.htm", "a"}, {L"b.htm", "b"}, {L"c.htm", "c"}});
  std::string damaged = ReadText(pack_path());
  BreakLocalHeader(damaged, "c.htm");
  WriteText(pack_path(), damaged);

  ResFileZip zip(Pack(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_NE(zip.AddEntry(L"a.htm", "new a", 5, nullptr, true), 0u);
  EXPECT_EQ(ReadText(pack_path()), damaged);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"resources.pak"});  // no temporary archive left behind
  EXPECT_EQ(Read(zip, L"b.htm"), "b");
}

TEST_F(ResFileZipTest, EntryShorterThanItsDeclaredSizeFails) {
  MakePack({{L"a.htm", std::string(1234, 'a')}});
  std::string bytes = ReadText(pack_path());
  // The entry now claims 2000 bytes but holds 1234. The size query believes the claim, so the
  // mismatch shows only when the data is read.
  PatchDeclaredSize(bytes, "a.htm", 2000);
  WriteText(pack_path(), bytes);
  ResFileZip zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  std::uint32_t result = 0;
  Read(zip, L"a.htm", &result);
  EXPECT_EQ(result, 13u);
}

// The declared size is 2147483647 bytes. The query itself fails and leaves size at 0, so a caller
// gets no number to allocate by.
TEST_F(ResFileZipTest, HugeEntryFailsTheSizeQuery) {
  MakePack({{L"a.htm", "a"}});
  std::string bytes = ReadText(pack_path());
  PatchDeclaredSize(bytes, "a.htm", 0x7FFFFFFF);
  WriteText(pack_path(), bytes);
  ResFileZip zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  std::uint32_t size = 0;
  EXPECT_EQ(zip.ReadEntry(L"a.htm", nullptr, &size), 8u);
  EXPECT_EQ(size, 0u);
}

// One object writes, reads and writes to the same new pack without being reopened. The 3 entries
// are the marker and the two added.
TEST_F(ResFileZipTest, ArchiveCreatedNewCanBeReadAndExtendedAfterwards) {
  ResFileZip zip(Pack(), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  EXPECT_EQ(zip.AddEntry(L"a.htm", "a", 1, nullptr, false), 0u);
  EXPECT_EQ(zip.AddEntry(L"b.htm", "b", 1, nullptr, false), 0u);
  EXPECT_EQ(Read(zip, L"a.htm"), "a");
  EXPECT_EQ(ZipEntryNames(pack_path()).size(), 3u);
}

TEST_F(ResFileZipTest, InfoExtractFolderAndFile) {
  // An odd second with a fraction shows the rounding: 27.5 seconds are stored as 26.
  const SystemTime time{2021, 3, 0, 14, 15, 9, 27, 500};
  {
    // The inner scope ends the writer's life before the pack is opened for reading.
    ResFileZip zip(Pack(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_EQ(zip.AddEntry(L"a.htm", "abc", 3, &time, false), 0u);
    ASSERT_EQ(zip.AddFolder(L"docs"), 0u);
    const std::string source = (folder.path() / "source.txt").string();
    WriteText(source, "from a file");
    ::chmod(source.c_str(), 0444);
    ASSERT_EQ(zip.AddFile(L"docs\\readme.txt", platform::os::WideFromUtf8(source).c_str(), false), 0u);
  }
  ResFileZip zip(Pack(), GENERIC_READ, OPEN_EXISTING);
  ResEntryInfo info;
  ASSERT_EQ(zip.GetEntryInfo(L"a.htm", &info), 0u);
  EXPECT_EQ(info.Attributes, 0x80u);
  EXPECT_EQ(info.Size, 3u);
  const SystemTime stored{2021, 3, 0, 14, 15, 9, 26, 0};  // DOS times count two seconds
  EXPECT_EQ(info.Times[0], *SystemTimeToFileTime(stored));
  EXPECT_EQ(info.Times[3], info.Times[0]);
  // The folder was added as "docs" but is looked up with a trailing backslash. Its 0x90 is the
  // plain entry's 0x80 with the folder bit 0x10 added, as 0x81 below is 0x80 with the read-only
  // bit 0x01.
  ASSERT_EQ(zip.GetEntryInfo(L"docs\\", &info), 0u);
  EXPECT_EQ(info.Attributes, 0x90u);
  ASSERT_EQ(zip.GetEntryInfo(L"docs\\readme.txt", &info), 0u);
  EXPECT_EQ(info.Attributes, 0x81u);  // a read-only source
  EXPECT_EQ(Read(zip, L"docs\\readme.txt"), "from a file");

  const std::wstring target = platform::os::WideFromUtf8((folder.path() / "out.htm").string());
  EXPECT_EQ(zip.ExtractToFile(L"a.htm", target.c_str(), false), 0u);
  EXPECT_EQ(ReadText(folder.path() / "out.htm"), "abc");
  // The target exists from the call before, so without the overwrite flag it is refused with 80;
  // with the flag it is replaced.
  EXPECT_EQ(zip.ExtractToFile(L"a.htm", target.c_str(), false), 80u);
  EXPECT_EQ(zip.ExtractToFile(L"a.htm", target.c_str(), true), 0u);
  EXPECT_EQ(zip.ExtractToFile(L"missing", target.c_str(), true), 259u);
}

}  // namespace
