/*
 * Exercises the setting-write and desktop-shortcut procedures end to end: a test starts the
 * server, opens a session, makes a call, then checks the result code and what is left on disk. The
 * property store shared with the server is changed in the middle of a session, which shows that
 * the folders take effect per call. Calls under another uid go through a helper process, because
 * the server judges the caller by its identity. The last three tests skip the server and check the
 * entry writer, the desktop folder lookup and the entry text directly.
 */
#include "platform/os/thread_file_identity.h"
#include "platform/rpc/fault.h"
#include "service/host/command/desktop_shortcut.h"
#include "tests/fixtures/as_user.h"
#include "tests/fixtures/line_reader.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/unit_capabilities.h"
#include "tests/service/host/command/command_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace Veilpath::testing {
namespace {

class UserSettingTest : public CommandServerFixture {
 protected:
  // Binary mode keeps line endings as written, so the comparison is byte for byte. A file that was
  // not created reads as empty text.
  std::string Ini() const {
    std::ifstream in(data_ / "veilpath.ini", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(UserSettingTest, ClientKeysAreWrittenAndNothingElse) {
  StartServer();
  const auto session = Open();
  EXPECT_EQ(session->WriteUserSetting(L"Settings", L"AutoconnectMode", L"2").result, 0u);
  // The first write to a section fixes its spelling in the file: the later call with "Veilpath"
  // adds its key under the existing [veilpath] rather than opening a second section.
  EXPECT_EQ(session->WriteUserSetting(L"veilpath", L"preferredserver", L"17").result, 0u)
      << "names compare without case";
  EXPECT_EQ(session->WriteUserSetting(L"Veilpath", L"DontShowTutorial", L"a=b [c]").result, 0u)
      << "'=' and brackets inside a value start nothing";
  // Two kinds of refusal: 5 when the section and key are not an accepted pair, which includes
  // names with a line break smuggled in, and 87 when the pair is accepted but the value holds a
  // line break or control character. The C1 range is probed at both ends, U+0080 and U+009F.
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    std::uint32_t result;
  } refused[] = {
      {L"Settings", L"ForTestingPurposes", L"UseRegistryGuid", 5},
      {L"Veilpath", L"DontShowZPXCrossSellToaster", L"1", 5},
      {L"Update", L"LatestRelease", L"99", 5},
      {L"Settings]\n[Veilpath", L"PreferredServer", L"1", 5},
      {L"Settings", L"Language=1\nAutoconnectMode", L"2", 5},
      {L"Settings", L"Language", L"1031\n[Veilpath]\nPreferredServer=666", 87},
      {L"Settings", L"Language", L"1031\r", 87},
      {L"Settings", L"Language", L"1031\u0085[Veilpath]", 87},
      {L"Settings", L"Language", L"\u0080", 87},
      {L"Settings", L"Language", L"\u009f", 87},
      {L"Settings", L"Language", L"1031\u2028", 87},
  };
  for (const auto& test : refused) {
    const auto outcome = session->WriteUserSetting(test.section, test.key, test.value);
    // A refusal is an ordinary answer: the call itself has to complete, and the code travels in
    // the result.
    EXPECT_TRUE(outcome.Returned()) << outcome.error.message();
    EXPECT_EQ(outcome.result, test.result) << std::wstring(test.section).size() << " " << std::wstring(test.key).size();
  }
  // Here the call fails before the procedure can answer, so the transport error is compared
  // instead of a result.
  EXPECT_EQ(session->WriteUserSetting(L"Settings", L"Language", std::wstring(1025, L'1')).error,
            platform::rpc::Fault::kBadStubData)
      << "longer than the interface carries";
  // Comparing the whole file proves that the refused calls left no trace, and pins the blank line
  // between sections and the order of keys.
  EXPECT_EQ(Ini(), "[Settings]\nAutoconnectMode=2\n\n[veilpath]\npreferredserver=17\nDontShowTutorial=a=b [c]\n");
}

TEST_F(UserSettingTest, WriteWithoutAUsableDataFolderFails) {
  StartServer();
  const auto session = Open();
  // The property changes while the session is open, and the next call already sees it.
  for (const std::wstring folder : {L"", L"relative"}) {
    properties_.Set(PropertyUri::kDataFolder, folder);
    EXPECT_EQ(session->WriteUserSetting(L"Settings", L"Language", L"1031").result, 1287u);
  }
  // An absolute path passes the folder check, but the write does not create the missing directory.
  properties_.Set(PropertyUri::kDataFolder, (temp_.path() / "missing").wstring());
  EXPECT_EQ(session->WriteUserSetting(L"Settings", L"Language", L"1031").result, 1287u) << "the library's failure";
}

class DesktopShortcutTest : public CommandServerFixture {
 protected:
  std::filesystem::path Entry() const { return desktop_ / kShortcutFileName; }

  // Procedure 3 from a process of `uid`: "result <n>" or "error <n>".
  std::string ShortcutAs(uid_t uid, bool create) const {
    // The call is made by a separate process so that the server meets a caller with that uid. One
    // line is read; a helper that ends without printing gives "no answer".
    auto spawned = SpawnAsUser(uid, uid, VEILPATH_SESSION_CALLER, {endpoint_.string(), "shortcut", create ? "1" : "0"});
    return LineReader(std::move(spawned.output)).Next().value_or("no answer");
  }
};

TEST_F(DesktopShortcutTest, CreatesAndRemovesTheClientsEntryInTheCallersDesktop) {
  StartServer();
  const auto session = Open();
  EXPECT_EQ(session->SetDesktopShortcut(false).result, 0u) << "nothing to remove";
  ASSERT_EQ(session->SetDesktopShortcut(true).result, 0u);
  std::ifstream in(Entry());
  std::ostringstream text;
  text << in.rdbuf();
  // Exec is quoted while Path and Icon are not; Exec and Icon are the program folder with the
  // program name appended.
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Quorv Veilpath\nExec=\"/opt/veilpath/Veilpath\"\n"
            "Path=/opt/veilpath/\nIcon=/opt/veilpath/Veilpath\nTerminal=false\n");
  struct stat info {};
  ASSERT_EQ(::stat(Entry().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid()) << "the caller's own file";
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(session->SetDesktopShortcut(true).result, 0u) << "replaced";
  EXPECT_EQ(session->SetDesktopShortcut(false).result, 0u);
  EXPECT_FALSE(std::filesystem::exists(Entry()));

  properties_.Set(PropertyUri::kProgramFolder, std::wstring());
  EXPECT_EQ(session->SetDesktopShortcut(true).result, 1287u) << "no program folder";
}

TEST_F(DesktopShortcutTest, TheEntryGoesOnlyWhereTheCallerReachesAFolderOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as another uid";
  constexpr uid_t kCaller = 65534;
  sessions_->Set(true, std::nullopt, {{7, kCaller, true}});
  StartServer();
  const auto home = desktop_.parent_path();
  const auto elsewhere = temp_.path() / "elsewhere";
  // The mode is set explicitly because create_directories is subject to the umask, which would
  // usually turn 0777 into 0755. A failed ASSERT leaves just this lambda, not the test.
  const auto folder_of = [](const std::filesystem::path& folder, uid_t owner, mode_t mode) {
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  };
  // The entry field names the folder where the file must really appear, behind a link if there is
  // one; nullopt marks a case that must write nothing.
  const struct {
    const char* name;
    std::function<void()> lay_out;
    std::string result;
    std::optional<std::filesystem::path> entry;
  } cases[] = {
      {"the caller's folder", [&] { folder_of(desktop_, kCaller, 0755); }, "result 0", desktop_},
      {"a link to a folder of the caller",
       [&] {
         // The link itself belongs to root; what counts is the owner of the folder it leads to.
         folder_of(elsewhere, kCaller, 0755);
         std::filesystem::create_directory_symlink(elsewhere, desktop_);
       },
       "result 0", elsewhere},
      {"a link to root's folder",
       [&] {
         // Mode 0777 would let the caller write here, so the refusal rests on ownership and not on
         // write permission.
         folder_of(elsewhere, 0, 0777);
         std::filesystem::create_directory_symlink(elsewhere, desktop_);
       },
       "result 1287", std::nullopt},
      {"root's folder", [&] { folder_of(desktop_, 0, 0777); }, "result 1287", std::nullopt},
      {"the caller's folder below one it cannot enter",
       [&] {
         // The desktop itself would qualify, but its parent is closed to the caller. Success here
         // would mean the path was walked with the server's rights instead of the caller's.
         folder_of(desktop_, kCaller, 0755);
         folder_of(home, 0, 0700);
       },
       "result 1287", std::nullopt},
  };
  for (const auto& test : cases) {
    // Removing a linked desktop deletes the link and not its target, so the other folder is
    // cleared separately. The fresh home also drops the 0700 mode a case may have set.
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directories(home);
    test.lay_out();
    EXPECT_EQ(ShortcutAs(kCaller, true), test.result) << test.name;
    if (test.entry) {
      struct stat info {};
      // lstat looks at the entry itself, so a link left in its place would show its own owner.
      EXPECT_EQ(::lstat((*test.entry / kShortcutFileName).c_str(), &info), 0) << test.name;
      EXPECT_EQ(info.st_uid, kCaller) << test.name << ": the caller's own file";
      EXPECT_EQ(ShortcutAs(kCaller, false), "result 0") << test.name;
    }
    // Reached after removal in the accepted cases and straight after the refusal in the others;
    // both must leave neither folder with an entry.
    for (const auto& folder : {desktop_, elsewhere}) {
      EXPECT_FALSE(std::filesystem::exists(folder / kShortcutFileName)) << test.name << ": " << folder;
    }
  }
}

TEST(DesktopShortcut, AnotherUsersEntryNeedsNoMoreThanTheUnitsCapabilities) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write for another uid";
  constexpr uid_t kUser = 4242;
  const TempFolder temp;
  // The write runs with the user's file identity, which must be able to pass through this folder
  // to reach the home.
  std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));  // as /home is
  // A home only its user may enter, as most are.
  const auto home = temp.path() / "home";
  const auto desktop = home / "Desktop";
  std::filesystem::create_directories(desktop);
  // The bitwise or runs both calls and is zero only if both succeeded.
  ASSERT_EQ(::chown(home.c_str(), kUser, kUser) | ::chown(desktop.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0700) | ::chmod(desktop.c_str(), 0755), 0);

  // As the procedure does: with the user's file identity.
  const auto update = [&](bool create) {
    return RunWithUnitCapabilities([&] {
      // The identity has to stay in place during the update, so the guard lives in the same scope.
      // If it could not be taken, the update is not attempted and the result is false.
      const platform::os::ThreadFileIdentity as_user(kUser, kUser);
      return as_user.active() && UpdateDesktopShortcut(create, L"/opt/veilpath/", desktop, kUser);
    });
  };
  EXPECT_TRUE(update(true));
  struct stat info {};
  ASSERT_EQ(::stat((desktop / kShortcutFileName).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kUser);
  EXPECT_EQ(info.st_gid, kUser);
  // The wider mask also rules out set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0755u);

  EXPECT_TRUE(update(false));
  EXPECT_FALSE(std::filesystem::exists(desktop / kShortcutFileName));
}

TEST(DesktopFolder, UserDirsFileNamesTheDesktop) {
  const std::filesystem::path home = "/home/ann";
  // Accepted values are quoted and either absolute or begin with $HOME; other keys, comments,
  // surrounding blanks and CRLF are tolerated. "$HOME/" must give the home without a trailing
  // slash, since paths differing in that compare unequal. An escaped quote inside the value
  // rejects it.
  const std::pair<std::string_view, std::optional<std::filesystem::path>> cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/dl\"\r\n  XDG_DESKTOP_DIR=\"/data/desk\"  \n", std::filesystem::path("/data/desk")},
      {"XDG_DESKTOP_DIR=\"$HOME/\"", home},
      {"XDG_DESKTOP_DIR=\"relative\"", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/Desktop", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, folder] : cases) EXPECT_EQ(DesktopFolderFromUserDirs(text, home), folder) << text;
}

TEST(DesktopFolder, EntryQuotesTheProgramPath) {
  // Two layers of escaping apply: quoting the argument turns " into \", and the string escaping of
  // desktop files then doubles the backslash, giving \\" in the file.
  EXPECT_NE(ClientDesktopEntry(L"/opt/a \"b\" $c/").find("Exec=\"/opt/a \\\\\"b\\\\\" \\\\$c/Veilpath\"\n"),
            std::string::npos);
  EXPECT_EQ(ClientDesktopEntry(L"opt/veilpath"), "");
  // A line break in the folder would start a key of its own, so the whole entry is refused.
  EXPECT_EQ(ClientDesktopEntry(L"/opt/x\nExec=evil"), "");
}

}  // namespace
}  // namespace Veilpath::testing
