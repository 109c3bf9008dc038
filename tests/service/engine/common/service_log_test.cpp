/*
 * Checks what the log writer leaves on disk: line format, dropped repeats, rotation by size, and
 * the folders and files it refuses to use. The tests write through LogText, WriteLog or LogLine
 * and read the file back with the fixture's helpers, in a fresh data folder for each test. The
 * last text, the silenced threads and the debug-only switch outlive a single call, so a test that
 * changes them must restore them or rely on the fixture's SetUp.
 */
#include "platform/os/thread.h"
#include "service/engine/common/vpn_exception.h"
#include "tests/service/engine/common/log_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

namespace Veilpath::testing {
namespace {

using ServiceLog = LogTest;

// Uses lstat so that a symbolic link would show its own mode and not its target's. The mask drops
// the file type and keeps the permission bits.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(ServiceLog, FirstWriteCreatesFolderAndFileWithOneByteOrderMark) {
  ASSERT_FALSE(std::filesystem::exists(LogFolder()));
  LogText(L"first");
  LogText(L"second");
  EXPECT_EQ(ModeOf(LogFolder()), 0755u);
  EXPECT_EQ(ModeOf(LogPath()), 0644u);
  const std::string bytes = ReadBytes(LogPath());
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // The search starts after the first mark: a second write must append without adding another.
  EXPECT_EQ(bytes.find("\xFF\xFE", 2), std::string::npos);
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), L"first");
  EXPECT_EQ(Body(lines[1]), L"second");
}

TEST_F(ServiceLog, LinesCarryCtimeStampOpenVpnPrefixAndCrLf) {
  WriteLog(true, L"plain", true, false);
  WriteLog(true, L"from openvpn", true, true);
  // Without stamp and line end the text goes out bare, so the file ends in "raw" and ReadLines
  // returns it as a partial last line.
  WriteLog(false, L"raw", false, false);
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(IsStampedLine(lines[0]) && IsStampedLine(lines[1])) << to_narrow(lines[0]) << to_narrow(lines[1]);
  EXPECT_EQ(Body(lines[0]), L"plain");
  EXPECT_EQ(Body(lines[1]), L"OVPN: from openvpn");
  EXPECT_EQ(lines[2], L"raw");
  EXPECT_TRUE(ReadText(LogPath()).ends_with(L"openvpn\r\nraw"));
}

TEST_F(ServiceLog, SuppressesOnlyImmediateRepeats) {
  const std::vector<std::vector<std::wstring>> cases = {{L"A", L"A"}, {L"A", L"B", L"A"}};
  const std::vector<std::size_t> expected_lines = {1, 3};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::filesystem::remove_all(LogFolder());
    // Without this reset the A that ended the first case would swallow the first A of the second,
    // giving 2 lines instead of 3.
    ForgetLastText();
    for (const auto& text : cases[i]) LogText(text);
    EXPECT_EQ(ReadLines(LogPath()).size(), expected_lines[i]) << i;
  }
}

// Only the text written just before counts as a repeat. Here the end piece of the first line lies
// between the two equal pieces, so the second one is written.
TEST_F(ServiceLog, RepeatedLineFromPiecesIsWrittenAgain) {
  LogLine() << L"piece" << LogEnd;
  LogLine() << L"piece" << LogEnd;
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[1]), L"piece");
}

TEST_F(ServiceLog, RepeatsAreDroppedPieceByPieceToo) {
  LogLine() << L"same" << L"same" << L"!" << LogEnd << LogEnd;  // second piece and second end dropped
  LogText(L"whole");
  LogLine() << L"whole" << LogEnd;  // the piece repeats the line before it
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Body(lines[0]), L"same!");
  EXPECT_EQ(Body(lines[1]), L"whole");
  // The dropped piece would have brought the time stamp with it, so the line is completely empty.
  EXPECT_EQ(lines[2], L"") << "only the end piece of the third line was written";
}

// The CR already there is completed to one CR LF; adding a full line end would give CR CR LF.
TEST_F(ServiceLog, TextEndingWithCrGetsOnlyLf) {
  LogText(L"ends with cr\r");
  const std::wstring text = ReadText(LogPath());
  EXPECT_TRUE(text.ends_with(L" --- ends with cr\r\n")) << to_narrow(text);
}

TEST_F(ServiceLog, OutsideTextLosesControlCharactersButATabStaysABlank) {
  // The line feed, the escape character, U+0085 and U+2028 vanish, so outside text cannot start a
  // line of its own. The printable rest of the colour sequence, "[31m", stays.
  LogText(L"a\nfake line\x1b[31m\x85\x2028z");
  WriteLog(true, L"Data Channel:\tcipher 'AES-256-GCM'", true, true);
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), L"afake line[31mz");
  EXPECT_EQ(Body(lines[1]), L"OVPN: Data Channel: cipher 'AES-256-GCM'");
}

TEST_F(ServiceLog, PiecesNarrowAndNumbersMakeOneLine) {
  // The narrow piece is read as UTF-8, so its bytes C3 BC become one character. Numbers are joined
  // without a blank: -5 and 7 give "-57".
  LogLine() << L"state=" << std::string("Z\xC3\xBCrich") << L" code " << -5 << 7u << LogEnd;
  EXPECT_TRUE(LogLine().AtLineStart());
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), L"state=Z\xFCrich code -57");
}

TEST_F(ServiceLog, DebugOnlyLineFollowsDebugLogging) {
  // Only the value 1 turns debug lines on; 2 counts as off, just like 0.
  for (const std::int32_t setting : {0, 2, 1}) {
    environment_->debug_logging = setting;
    LogLine().SetDebugOnly(true);
    LogLine() << L"detail " << setting << LogEnd;
    // The switch stays set between calls to LogLine, so it is turned off again before ordinary
    // lines follow.
    LogLine().SetDebugOnly(false);
  }
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), L"detail 1");
}

TEST_F(ServiceLog, SeparatorAndNarrowLines) {
  LogSeparator();
  LogNarrow("caf\xC3\xA9");
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  // The separator is written without a time stamp, so the whole line is compared and not its body.
  EXPECT_EQ(lines[0], std::wstring(70, L'-'));
  EXPECT_EQ(Body(lines[1]), L"caf\xE9");
}

TEST_F(ServiceLog, SilencedThreadWritesNothingNotEvenExceptions) {
  AddSilencedThread(platform::os::CurrentThreadId());
  LogText(L"quiet");
  // A VpnException logs itself when constructed; on a silenced thread that line must be dropped as
  // well.
  const VpnException silenced(5, L"silenced failure: ");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  // Silence belongs to one thread id, so another thread still writes while this one is quiet.
  std::thread([] { LogText(L"other thread"); }).join();
  // Needed for later tests too, which may run on this same thread and would otherwise log nothing.
  RemoveSilencedThread(platform::os::CurrentThreadId());
  LogText(L"loud");
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), L"other thread");
  EXPECT_EQ(Body(lines[1]), L"loud");
}

TEST_F(ServiceLog, RotatesWhenAWriteReachesTheLimitExactly) {
  // BOM (2 bytes) + 255998 characters = 511998 bytes: below the limit.
  WriteLog(false, std::wstring(255998, L'a'), false, false);
  EXPECT_FALSE(std::filesystem::exists(OldLogPath()));
  WriteLog(false, L"b", false, false);  // exactly 512000 bytes
  // The write that reaches the limit also moves the file away, so no current log exists until the
  // next write creates one.
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_EQ(std::filesystem::file_size(OldLogPath()), kLogRotateSize);
  LogText(L"fresh");
  EXPECT_EQ(ReadLines(LogPath()).size(), 1u);

  // A second rotation replaces the old file.
  WriteLog(false, std::wstring(kLogRotateSize / 2, L'c'), false, false);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  // The "fresh" line and the unended run of c, and nothing of the earlier a and b text: the old
  // file was replaced, not appended to.
  EXPECT_EQ(ReadLines(OldLogPath()).size(), 2u);
}

// Each text is different, so the dropping of repeats cannot hide a lost line: 8 threads with 150
// lines must give exactly 1200.
TEST_F(ServiceLog, ConcurrentWritersLeaveEveryLineWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LogText(L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(i));
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::set<std::wstring> bodies;
  for (const auto& line : lines) {
    EXPECT_TRUE(IsStampedLine(line)) << to_narrow(line);
    bodies.insert(Body(line));
  }
  // Equal sizes mean that no body occurs twice; a torn or mixed line would fail the stamp check or
  // the count.
  EXPECT_EQ(bodies.size(), lines.size());
  EXPECT_EQ(bodies.count(L"thread 7 line 149"), 1u);
}

TEST_F(ServiceLog, DropsTextWithoutEnvironmentOrDataFolder) {
  InstallLogEnvironment(nullptr);
  LogText(L"no environment");
  environment_->folder = L"relative/";
  InstallLogEnvironment(environment_);
  LogText(L"relative folder");
  EXPECT_FALSE(std::filesystem::exists(LogFolder()));
}

TEST_F(ServiceLog, ClosesAnOpenLogFolderAndRefusesSymlinks) {
  std::filesystem::create_directory(LogFolder());
  std::filesystem::permissions(LogFolder(), std::filesystem::perms::all);
  const auto target = folder_.path() / "target";
  { std::ofstream(target) << "keep"; }
  std::filesystem::create_symlink(target, LogPath());
  LogText(L"must not follow");
  // The folder was open to everyone, 0777, and is narrowed to 0755 even though the link inside it
  // then stops the write.
  EXPECT_EQ(ModeOf(LogFolder()), 0755u);
  EXPECT_EQ(ReadBytes(target), "keep");
}

TEST_F(ServiceLog, LeavesAHardLinkedLogFileAlone) {
  std::filesystem::create_directory(LogFolder());
  const auto target = folder_.path() / "target";
  { std::ofstream(target) << "keep"; }
  // A hard link looks like an ordinary file, so a check for symbolic links alone would not notice
  // that the content has a second name.
  std::filesystem::create_hard_link(target, LogPath());
  // At two bytes a character this text is twice the limit, so a rotation would be due if the file
  // were accepted.
  WriteLog(false, std::wstring(kLogRotateSize, L'x'), false, false);
  EXPECT_EQ(ReadBytes(target), "keep");
  EXPECT_FALSE(std::filesystem::exists(OldLogPath())) << "a foreign file is never rotated";
}

TEST_F(ServiceLog, RefusesALogFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
  std::filesystem::create_directory(LogFolder());
  // Changing the owner is enough for the refusal, even though root could still write there.
  ASSERT_EQ(::chown(LogFolder().c_str(), 65534, 65534), 0);
  LogText(L"not into a foreign folder");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(ServiceLog, VpnExceptionLogsOnceAtConstruction) {
  try {
    const VpnException original(5, L"GetVersionEx returned error: ");
    // Neither the copy nor the throw may log again; otherwise the count below would exceed two,
    // one line for each exception built from a code and a text.
    const VpnException copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
    throw copy;
  } catch (const VpnException& caught) {
    EXPECT_EQ(caught.Code, 5);
    EXPECT_STREQ(caught.what(), "GetVersionEx returned error: ");
  }
  const VpnException without_code(0, L"Null parameter");
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), L"GetVersionEx returned error: 5");
  // A code of 0 is left out of the line, while 5 is appended to the message above.
  EXPECT_EQ(Body(lines[1]), L"Null parameter");

  std::wostringstream printed;
  without_code.PrintException(printed);
  // Built after the log was read, so the line it logs itself does not disturb the count. Printing
  // adds the code to the text, as logging does, while what() gives the text alone.
  VpnException(-7, L"code ").PrintException(printed);
  EXPECT_EQ(printed.str(), L"Null parameter\ncode -7\n");
}

}  // namespace
}  // namespace Veilpath::testing
