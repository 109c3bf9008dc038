/*
 * Runs real system programs through Process::Spawn and checks what the child receives, what comes
 * back through its pipe and how it ends. A case usually spawns, checks the process pointer, reads
 * the output and then waits or terminates; a failed start shows as a null process with the reason
 * in LastError. The children that would run for 30 seconds are ended by Terminate or a signal, so
 * a case that takes long points to a stop that did not work.
 */
#include "platform/os/process.h"

#include "platform/os/event.h"
#include "platform/os/last_error.h"
#include "platform/os/wait.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace platform::os {
namespace {

using std::chrono::seconds;

RealClock& Real() { return RealClock::Instance(); }

// The script is a single argument after -c, so only the child's shell interprets it.
SpawnRequest Shell(const std::string& script) { return {.program = "/bin/sh", .arguments = {"-c", script}}; }

// Everything the child writes until it closes its output.
std::string ReadAll(Pipe& pipe) {
  // Stops at the first status other than data, be it the end, an error or five silent seconds, so
  // a timeout shows up as short text. The end comes only when every holder of the pipe's write end
  // is gone, grandchildren included.
  std::string text;
  std::byte buffer[1024];
  for (;;) {
    const auto result = pipe.ReadFor(buffer, seconds(5));
    if (result.status != ReadStatus::kData) break;
    text.append(reinterpret_cast<const char*>(buffer), result.bytes);
  }
  return text;
}

TEST(Process, OutputAndErrorShareOnePipeAndTheExitCodeIsKept) {
  auto spawned = Process::Spawn(Shell("echo out; echo err >&2; exit 3"));
  ASSERT_NE(spawned.process, nullptr) << LastError();
  // One pipe keeps the order in which the shell wrote the two lines. Reading comes before waiting
  // because a child with more output than the pipe holds could not exit until someone reads.
  EXPECT_EQ(ReadAll(spawned.output), "out\nerr\n");
  ASSERT_TRUE(WaitOne(spawned.process, seconds(5), Real()).signalled());
  EXPECT_EQ(spawned.process->ExitCode(), 3u);
  // Reaped: no zombie is left behind.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(spawned.process->id())));
}

TEST(Process, GetsTheEnvironmentAndFolderAskedFor) {
  auto request = Shell("echo \"$GREETING\"; pwd");
  request.environment = std::vector<std::string>{"GREETING=hello there"};
  request.working_folder = "/tmp";
  auto spawned = Process::Spawn(request);
  ASSERT_NE(spawned.process, nullptr);
  EXPECT_EQ(ReadAll(spawned.output), "hello there\n/tmp\n");
}

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // A shell would expand $HOME and *, and end the command at the semicolon; echo shows each as it
  // was given.
  auto spawned = Process::Spawn({.program = "/bin/echo", .arguments = {"$HOME", "a;b", "*"}});
  ASSERT_NE(spawned.process, nullptr);
  EXPECT_EQ(ReadAll(spawned.output), "$HOME a;b *\n");
}

TEST(Process, RefusesRequestsItCannotRunSafely) {
  // Exec takes C strings, so the argument "a\0b" would reach the program as "a"; it has to be
  // refused rather than cut.
  const struct {
    const char* name;
    SpawnRequest request;
    std::errc error;
  } cases[] = {
      {"relative path (no search path)", {.program = "sh", .arguments = {"-c", "true"}}, std::errc::invalid_argument},
      {"missing program", {.program = "/nonexistent/openvpn"}, std::errc::no_such_file_or_directory},
      {"argument with a NUL",
       {.program = "/bin/echo", .arguments = {std::string("a\0b", 3)}},
       std::errc::invalid_argument},
  };
  for (const auto& c : cases) {
    const auto spawned = Process::Spawn(c.request);
    EXPECT_EQ(spawned.process, nullptr) << c.name;
    EXPECT_EQ(LastError(), c.error) << c.name;
  }
}

TEST(Process, NoDescriptorButTheStandardOnesReachesTheChild) {
  // Descriptors opened the careless way, as a library in another thread might.
  const UniqueFd leaked_file(::open("/dev/null", O_RDONLY));
  int ends[2];
  // Neither this call nor the open above sets close-on-exec, so a plain fork and exec would pass
  // all three descriptors on.
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd leaked_read(ends[0]);
  const UniqueFd leaked_write(ends[1]);

  // ls lists its own descriptors: the three standard ones and the folder it
  // reads, which gets the lowest free number.
  auto listing = Process::Spawn({.program = "/bin/ls", .arguments = {"/proc/self/fd"}});
  ASSERT_NE(listing.process, nullptr);
  EXPECT_EQ(ReadAll(listing.output), "0\n1\n2\n3\n");
  auto input = Process::Spawn({.program = "/bin/readlink", .arguments = {"/proc/self/fd/0"}});
  ASSERT_NE(input.process, nullptr);
  EXPECT_EQ(ReadAll(input.output), "/dev/null\n");
}

TEST(Process, AProgramFromADescriptorRunsWhatWasOpenedWhereverItsNamesLeadByThen) {
  const Veilpath::testing::TempFolder temp;
  const auto folder = temp.path() / "setup";
  std::filesystem::create_directory(folder);
  // The descriptor closes when the lambda returns. That matters for running the file: Linux
  // refuses to execute one that is still open for writing.
  const auto write_script = [](const std::filesystem::path& file, const std::string& text) {
    const UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    ASSERT_TRUE(out.valid());
    ASSERT_EQ(::write(out.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  write_script(folder / "run", "#!/bin/sh\necho \"checked $0 $1\"\npwd\n");
  // Close-on-exec as every descriptor of the program is: a script still runs.
  const UniqueFd program(::open((folder / "run").c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd working(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(program.valid() && working.valid());
  // Another program now has the name, and the folder another name.
  write_script(folder / "other", "#!/bin/sh\necho replaced\n");
  // The rename swaps the directory entry only; the open descriptor still refers to the first
  // script. After the folder's own rename, the path in the request leads nowhere at all.
  std::filesystem::rename(folder / "other", folder / "run");
  std::filesystem::rename(folder, temp.path() / "moved");

  // The path and the "/" folder are given beside the descriptors, and the output shows that the
  // descriptors win: pwd prints the moved folder.
  SpawnRequest request{.program = folder / "run", .arguments = {"one"}, .working_folder = "/"};
  request.program_descriptor = program.get();
  request.working_folder_descriptor = working.get();
  auto script = Process::Spawn(request);
  ASSERT_NE(script.process, nullptr) << LastError();
  // The kernel hands a script's interpreter a path, here one through descriptor 3, which the shell
  // opens after the exec. The descriptor therefore has to stay open in the child.
  EXPECT_EQ(ReadAll(script.output), "checked /proc/self/fd/3 one\n" + (temp.path() / "moved").string() + "\n");

  // A compiled program; only the standard descriptors, the program and its
  // folder reach it (ls lists its own listing's as 5).
  const UniqueFd careless(::open("/dev/null", O_RDONLY));
  const UniqueFd ls(::open("/bin/ls", O_RDONLY | O_CLOEXEC));
  auto listing = Process::Spawn({.program = "/bin/ls",
                                 .arguments = {"/proc/self/fd"},
                                 .program_descriptor = ls.get(),
                                 .working_folder_descriptor = working.get()});
  ASSERT_NE(listing.process, nullptr) << LastError();
  EXPECT_EQ(ReadAll(listing.output), "0\n1\n2\n3\n4\n5\n");

  // A service started with its standard input closed: the child still reads /dev/null.
  const UniqueFd readlink(::open("/bin/readlink", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readlink.valid());
  // Kept at 3 or above, so the copy does not itself fill one of the standard numbers. With 0
  // closed, the next descriptor opened in this process gets number 0, which Spawn has to cope
  // with.
  const UniqueFd input(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));  // none when it is closed already
  ::close(STDIN_FILENO);
  auto reader = Process::Spawn(
      {.program = "/bin/readlink", .arguments = {"/proc/self/fd/0"}, .program_descriptor = readlink.get()});
  // Restored before the assertion on the child, since a failing ASSERT returns from the test and
  // would leave later cases without standard input.
  if (input.valid()) ASSERT_EQ(::dup2(input.get(), STDIN_FILENO), STDIN_FILENO);
  ASSERT_NE(reader.process, nullptr) << LastError();
  EXPECT_EQ(ReadAll(reader.output), "/dev/null\n");

  // A file that cannot run: the start fails with the exec's reason.
  write_script(temp.path() / "data", "plain text\n");
  ::chmod((temp.path() / "data").c_str(), 0600);
  // The mode has no execute bit, which makes exec fail with EACCES even for root.
  const UniqueFd data(::open((temp.path() / "data").c_str(), O_RDONLY | O_CLOEXEC));
  const auto refused = Process::Spawn({.program = temp.path() / "data", .program_descriptor = data.get()});
  EXPECT_EQ(refused.process, nullptr);
  EXPECT_EQ(LastError(), std::errc::permission_denied);
}

TEST(Process, ReadingASilentChildTimesOut) {
  auto spawned = Process::Spawn({.program = "/bin/sleep", .arguments = {"30"}});
  ASSERT_NE(spawned.process, nullptr);
  std::byte buffer[16];
  // The sleeping child holds the write end open, so silence has to give a timeout and not the end
  // of the output.
  EXPECT_EQ(spawned.output.ReadFor(buffer, Milliseconds(20)).status, ReadStatus::kTimeout);
  EXPECT_TRUE(spawned.process->Terminate(seconds(5), Real()));
}

TEST(Process, TerminateStopsAChildWithSigtermWithinTheGracePeriod) {
  auto spawned = Process::Spawn({.program = "/bin/sleep", .arguments = {"30"}});
  ASSERT_NE(spawned.process, nullptr);
  const auto start = Real().Now();
  EXPECT_TRUE(spawned.process->Terminate(seconds(5), Real()));
  // Two seconds is well under the five of grace, so Terminate has to return when the child ends,
  // not when the period does. The code is 128 + 15 = 143.
  EXPECT_LT(Real().Now() - start, seconds(2));
  EXPECT_EQ(spawned.process->ExitCode(), 128u + SIGTERM);
  EXPECT_EQ(ReadAll(spawned.output), "");
}

TEST(Process, TerminateKillsAChildThatIgnoresSigtermAfterTheGracePeriod) {
  // An ignored signal stays ignored across exec, so sleep inherits the trap. The exec also keeps
  // the process id, so the signals go to sleep itself.
  auto spawned = Process::Spawn(Shell("trap '' TERM; echo ready; exec /bin/sleep 30"));
  ASSERT_NE(spawned.process, nullptr);
  std::byte buffer[16];
  ASSERT_EQ(spawned.output.ReadFor(buffer, seconds(5)).status, ReadStatus::kData);  // the trap is in place
  EXPECT_TRUE(spawned.process->Terminate(Milliseconds(100), Real()));
  // 128 + 9 = 137 shows that SIGKILL ended it; 143 would mean SIGTERM had worked.
  EXPECT_EQ(spawned.process->ExitCode(), 128u + SIGKILL);
}

TEST(Process, ChildOfAThreadThatBlocksSigtermStillStopsOnIt) {
  SpawnedProcess spawned;
  // A signal mask belongs to a thread and passes through fork and exec, so a child started here
  // would inherit the block unless Spawn clears it. SIGTERM would then stay pending and the exit
  // code would be 137 instead of 143. A thread of its own leaves the test's mask alone.
  std::thread spawner([&] {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    spawned = Process::Spawn({.program = "/bin/sleep", .arguments = {"30"}});
  });
  spawner.join();
  ASSERT_NE(spawned.process, nullptr);
  EXPECT_TRUE(spawned.process->Terminate(seconds(5), Real()));
  EXPECT_EQ(spawned.process->ExitCode(), 128u + SIGTERM);
}

TEST(Process, AChildOfItsOwnProcessGroupEndsWithEverythingItStartedAsOne) {
  auto request = Shell("/bin/sleep 30 & echo started; wait");
  request.new_process_group = true;
  auto spawned = Process::Spawn(request);
  ASSERT_NE(spawned.process, nullptr);
  std::byte buffer[16];
  // Reading "started" proves that the background sleep exists before the group is killed.
  ASSERT_EQ(spawned.output.ReadFor(buffer, seconds(5)).status, ReadStatus::kData);
  const auto group = static_cast<pid_t>(spawned.process->id());
  EXPECT_EQ(::getpgid(group), group);
  // Were the child still in the test's own group, the kill below would hit the test as well.
  EXPECT_NE(::getpgid(group), ::getpgrp());
  ASSERT_EQ(::kill(-group, SIGKILL), 0);
  ASSERT_TRUE(WaitOne(spawned.process, seconds(5), Real()).signalled());
  // The grandchild went too: nothing keeps the output pipe open.
  EXPECT_EQ(ReadAll(spawned.output), "");
}

TEST(Process, IsWaitableBesideEvents) {
  const auto shutdown = Event::Create(ResetMode::kManual, false);
  auto spawned = Process::Spawn(Shell("exit 0"));
  ASSERT_NE(spawned.process, nullptr);
  const auto result = WaitAny({spawned.process, shutdown}, seconds(5), Real());
  // Index 0 is the process's place in the list; the event at index 1 is never set.
  EXPECT_EQ(result, (WaitResult{WaitStatus::kSignalled, 0}));
  EXPECT_EQ(spawned.process->ExitCode(), 0u);
}

}  // namespace
}  // namespace platform::os
