/*
 * Tests a registry-like Store that keeps each key as one file in a folder. Calls return an error
 * code that is false on success, so EXPECT_FALSE means the call worked and the value comes back
 * through the last argument. The cases cover value types, name matching, error results, file modes
 * and ownership, damaged files, and writers in other processes and threads. Several go behind the
 * store's back, replacing or changing the key file directly, and so depend on KeyFile giving the
 * very name the store uses.
 */
#include "platform/registry/store.h"

#include "tests/fixtures/child_processes.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace platform::registry {
namespace {

constexpr wchar_t kKey[] = L"SOFTWARE\\Quorv Software\\Veilpath";

class StoreTest : public ::testing::Test {
 protected:
  // Declared before store_, whose initializer needs its path; members are built in this order and
  // destroyed in reverse, so the folder outlives the store.
  Veilpath::testing::TempFolder temp_;
  Store store_{temp_.path() / "registry"};

  // The key in lower case with escapes: a backslash becomes %5c and a space %20, which keeps the
  // whole key one file name with no subfolders.
  std::filesystem::path KeyFile() const { return store_.folder() / "software%5cquorv%20software%5cveilpath.key"; }
};

TEST_F(StoreTest, EveryTypeRoundTripsThroughTheFile) {
  const std::vector<std::uint8_t> raw{0, 1, 0xFF};
  // The last value has a type but no bytes at all, and has to come back just so.
  const Value values[] = {MakeText(L"text \u00e9"),      MakeExpandableText(L"%HOME%\\x"), MakeDword(7),
                          MakeQword(0x1122334455667788), MakeMultiText({L"a", L"bc"}),     MakeBinary(raw),
                          Value{ValueType::kText, {}}};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ASSERT_FALSE(store_.SetValue(kKey, L"v" + std::to_wstring(i), values[i]));
  }
  // A second object on the same folder has nothing in memory, so what it returns was read from the
  // file.
  const Store reopened(store_.folder());
  for (std::size_t i = 0; i < std::size(values); ++i) {
    Value read;
    EXPECT_FALSE(reopened.QueryValue(kKey, L"v" + std::to_wstring(i), read));
    EXPECT_EQ(read, values[i]) << i;
  }
}

TEST_F(StoreTest, NamesCompareWithoutCaseAndTheUnnamedValueWorks) {
  ASSERT_FALSE(store_.SetDword(kKey, L"DebugLogging", 1));
  // Other case and a trailing backslash still name the same key, so this overwrites the 1 with 2
  // instead of adding a second value.
  ASSERT_FALSE(store_.SetDword(L"software\\QUORV SOFTWARE\\veilpath\\", L"debuglogging", 2));
  ASSERT_FALSE(store_.SetText(kKey, L"", L"default"));
  std::uint32_t number = 0;
  EXPECT_FALSE(store_.GetDword(kKey, L"DEBUGLOGGING", number));
  EXPECT_EQ(number, 2u);
  std::wstring text;
  EXPECT_FALSE(store_.GetText(kKey, L"", text));
  EXPECT_EQ(text, L"default");
}

TEST_F(StoreTest, ReportsWin32Results) {
  std::wstring text;
  std::uint32_t number = 0;
  // Nothing has been written yet; a store without its folder answers like one without the value.
  EXPECT_EQ(store_.GetText(kKey, L"Missing", text), std::errc::no_such_file_or_directory) << "no store folder yet";
  ASSERT_FALSE(store_.SetValue(kKey, L"Multi", MakeMultiText({L"a"})));
  ASSERT_FALSE(store_.SetQword(kKey, L"Wide", 5));
  EXPECT_EQ(store_.GetText(kKey, L"Missing", text), std::errc::no_such_file_or_directory);
  EXPECT_EQ(store_.GetText(L"SOFTWARE\\Other", L"Multi", text), std::errc::no_such_file_or_directory);
  EXPECT_EQ(store_.GetText(kKey, L"Multi", text), RegistryError::kWrongType);
  EXPECT_EQ(store_.GetDword(kKey, L"Wide", number), RegistryError::kWrongType);
  EXPECT_EQ(store_.GetText(L"", L"Multi", text), std::errc::invalid_argument);
  // Two backslashes in a row leave an empty part in the key, which is an invalid name rather than
  // a missing key.
  EXPECT_EQ(store_.GetText(L"A\\\\B", L"Multi", text), std::errc::invalid_argument);
  EXPECT_FALSE(store_.DeleteValue(kKey, L"Wide"));
  EXPECT_EQ(store_.DeleteValue(kKey, L"Wide"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(store_.DeleteValue(L"SOFTWARE\\Other", L"Wide"), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(store_.folder() / "software%5cother.key")) << "delete created a key";
}

TEST_F(StoreTest, FolderAndFilesArePrivateAndLinksAreRefused) {
  ASSERT_FALSE(store_.SetDword(kKey, L"A", 1));
  struct stat info {};
  ASSERT_EQ(::stat(store_.folder().c_str(), &info), 0);
  // The mask 07777 also takes in the set-id and sticky bits, so none of those may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const auto elsewhere = temp_.path() / "elsewhere";
  std::ofstream(elsewhere) << "veilpath-registry-key 1\nkey x\n";
  // The real file has to go first: create_symlink fails on a name that exists.
  std::filesystem::remove(KeyFile());
  std::filesystem::create_symlink(elsewhere, KeyFile());
  std::uint32_t number = 0;
  EXPECT_EQ(store_.GetDword(kKey, L"A", number), std::errc::permission_denied);
  // The write is refused as well, rather than going through the link or replacing it.
  EXPECT_EQ(store_.SetDword(kKey, L"A", 2), std::errc::permission_denied);

  // Here the store's folder itself is the link, though it leads to a valid store folder.
  const Store linked_folder(temp_.path() / "linked");
  std::filesystem::create_directory_symlink(store_.folder(), linked_folder.folder());
  EXPECT_EQ(linked_folder.SetDword(L"SOFTWARE\\B", L"A", 1), std::errc::permission_denied);
}

// A store in a user's own folder (FileOwner::kUserOrRoot) leaves another
// user's key file alone; no store waits on a FIFO, nor reads a file past its
// bound before refusing it.
TEST_F(StoreTest, KeyFilesOfOtherOwnersFifosAndHugeFilesAreRefusedAtOnce) {
  // Shares its folder with store_ and differs in the owner rule, so any difference in their
  // answers below comes from that rule.
  const Store users(store_.folder(), FileOwner::kUserOrRoot);
  ASSERT_FALSE(users.SetDword(kKey, L"A", 1));
  std::uint32_t number = 0;
  EXPECT_FALSE(users.GetDword(kKey, L"A", number));
  if (::geteuid() == 0) {
    // The test runs as root here, so uid 65534 is neither the user nor root. Root could open the
    // file whatever its mode, which leaves the refusal to the store's own check.
    ASSERT_EQ(::chown(KeyFile().c_str(), 65534, 65534), 0);
    EXPECT_EQ(users.GetDword(kKey, L"A", number), std::errc::permission_denied);
    EXPECT_EQ(users.SetDword(kKey, L"A", 2), std::errc::permission_denied);
    struct stat info {};
    ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u) << "left as it was";
    EXPECT_FALSE(store_.GetDword(kKey, L"A", number)) << "a store of anyone's files reads it";
    EXPECT_EQ(number, 1u);
  }

  // The limit covers both the FIFO, where a blocking open would wait for the other end, and the
  // huge file.
  const auto started = std::chrono::steady_clock::now();
  std::filesystem::remove(KeyFile());
  ASSERT_EQ(::mkfifo(KeyFile().c_str(), 0600), 0);
  EXPECT_EQ(users.GetDword(kKey, L"A", number), std::errc::permission_denied);
  EXPECT_EQ(store_.SetDword(kKey, L"A", 2), std::errc::permission_denied);
  std::filesystem::remove(KeyFile());
  std::ofstream(KeyFile()) << "veilpath-registry-key 1\n";
  // 1 << 40 bytes is 1 TiB, but sparse: the file takes almost no disk space, while reading it
  // through would far exceed the limit.
  std::filesystem::resize_file(KeyFile(), std::uintmax_t{1} << 40);
  EXPECT_EQ(store_.GetDword(kKey, L"A", number), std::errc::file_too_large);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(StoreTest, SharedKeyIsReadableByOtherUsersAndWritableOnlyByItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a reader of another uid";
  constexpr wchar_t kPrivateKey[] = L"SYSTEM\\CurrentControlSet\\services\\Veilpath";
  ASSERT_FALSE(store_.SetText(kKey, L"DataFolder", L"/var/lib/veilpath/"));
  ASSERT_FALSE(store_.SetText(kPrivateKey, L"RefKey", L"secret"));
  ASSERT_FALSE(store_.ShareKeyForReading(kKey));
  ASSERT_FALSE(store_.SetDword(kKey, L"VersionBuild", 4000)) << "a later write keeps the key shared";
  // The other user has to pass through every folder on the way. This opens the outer one; the
  // store's own, 0700 by default, must have been made passable by ShareKeyForReading.
  std::filesystem::permissions(temp_.path(), std::filesystem::perms(0755));
  struct stat info {};
  ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  ASSERT_TRUE(Veilpath::testing::RunInChildren(1, [&](int) {
    // The group goes first, since after setuid the process may no longer change it. Each failing
    // step returns its own number.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
    std::wstring text;
    std::uint32_t number = 0;
    if (store_.GetText(kKey, L"DataFolder", text) || text != L"/var/lib/veilpath/") return 1;
    if (store_.GetDword(kKey, L"VersionBuild", number) || number != 4000) return 2;
    // The unshared key in the same folder has to stay closed: sharing applies to one key, not to
    // the store.
    if (store_.GetText(kPrivateKey, L"RefKey", text) != std::errc::permission_denied) return 3;
    if (store_.SetText(kKey, L"DataFolder", L"/tmp/") != std::errc::permission_denied) return 4;
    return 0;
  }));
}

TEST_F(StoreTest, DamagedKeyFileIsReportedNotOverwritten) {
  ASSERT_FALSE(store_.SetDword(kKey, L"A", 1));
  std::ofstream(KeyFile()) << "veilpath-registry-key 1\nkey x\nvalue 4 A zz\n";
  std::uint32_t number = 0;
  EXPECT_EQ(store_.GetDword(kKey, L"A", number), RegistryError::kCorruptKey);
  // Even a write to an unrelated value fails. Adding B means keeping the key's other values, and
  // those can no longer be read.
  EXPECT_EQ(store_.SetDword(kKey, L"B", 1), RegistryError::kCorruptKey);
}

TEST_F(StoreTest, WriteOfAnotherProcessIsSeenAtOnce) {
  ASSERT_FALSE(store_.SetDword(kKey, L"Counter", 1));
  std::uint32_t number = 0;
  // This read comes first on purpose of order: if the store remembered the key from it, the read
  // after the child's write would still give 1.
  ASSERT_FALSE(store_.GetDword(kKey, L"Counter", number));
  // The error's value becomes the child's exit code, and 0 means success.
  ASSERT_TRUE(Veilpath::testing::RunInChildren(1, [&](int) { return store_.SetDword(kKey, L"Counter", 2).value(); }));
  EXPECT_FALSE(store_.GetDword(kKey, L"Counter", number));
  EXPECT_EQ(number, 2u);
}

TEST_F(StoreTest, ConcurrentWritersOfOneKeyLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kValuesEach = 25;
  // The four children write 100 values into one file. Each write has to keep what the others
  // stored, so reading, changing and replacing the file must exclude other processes, or a later
  // writer would drop values.
  ASSERT_TRUE(Veilpath::testing::RunInChildren(kProcesses, [&](int p) {
    for (int v = 0; v < kValuesEach; ++v) {
      const auto name = L"P" + std::to_wstring(p) + L"V" + std::to_wstring(v);
      if (store_.SetDword(kKey, name, static_cast<std::uint32_t>(v))) return 1;
    }
    return 0;
  }));
  for (int p = 0; p < kProcesses; ++p) {
    for (int v = 0; v < kValuesEach; ++v) {
      // 99 lies outside the 0 to 24 that were written, so a call that left it untouched could not
      // pass.
      std::uint32_t number = 99;
      EXPECT_FALSE(store_.GetDword(kKey, L"P" + std::to_wstring(p) + L"V" + std::to_wstring(v), number));
      EXPECT_EQ(number, static_cast<std::uint32_t>(v));
    }
  }
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store_.folder()), {}), 1);
}

// Separate from the process case because some file locks, such as fcntl record locks, belong to
// the whole process and do not hold its threads apart.
TEST_F(StoreTest, ConcurrentThreadsOfOneProcessLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kValuesEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while threads already run.
    threads.emplace_back([&, t] {
      for (int v = 0; v < kValuesEach; ++v) {
        EXPECT_FALSE(store_.SetDword(kKey, L"T" + std::to_wstring(t) + L"V" + std::to_wstring(v), 1));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int v = 0; v < kValuesEach; ++v) {
      std::uint32_t number = 0;
      EXPECT_FALSE(store_.GetDword(kKey, L"T" + std::to_wstring(t) + L"V" + std::to_wstring(v), number));
    }
  }
}

}  // namespace
}  // namespace platform::registry
