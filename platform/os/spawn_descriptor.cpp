#include "platform/os/spawn_descriptor.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform::os::detail {
namespace {

// Where the child finds the program and its folder.
constexpr int kProgramSlot = 3;
constexpr int kFolderSlot = 4;
// Sources are kept above the slots, so that placing one never overwrites another.
constexpr int kAboveSlots = 5;

struct ChildPlan {
  int program = -1;
  int folder = -1;
  const char* folder_path = nullptr;  // when there is no folder descriptor
  int output = -1;
  bool new_process_group = false;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

[[noreturn]] void FailChild(int report) {
  const int error = errno;
  static_cast<void>(::write(report, &error, sizeof error));
  ::_exit(127);
}

// Between fork and exec only system calls: another thread of the parent may
// have held any lock at the fork.
[[noreturn]] void RunChild(const ChildPlan& plan, int report) {
  // What the parent handled or ignored is the default again, as posix_spawn's
  // POSIX_SPAWN_SETSIGDEF makes it; every signal is still blocked here.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &by_default, nullptr);
  }
  if (plan.new_process_group && ::setpgid(0, 0) != 0) FailChild(report);
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0) FailChild(report);
  if (plan.output >= 0 && (::dup2(plan.output, STDOUT_FILENO) < 0 || ::dup2(plan.output, STDERR_FILENO) < 0)) {
    FailChild(report);
  }
  // dup2 leaves the copies open across the exec: a script's interpreter opens the program as /dev/fd/3.
  if (::dup2(plan.program, kProgramSlot) < 0) FailChild(report);
  int first_closed = kFolderSlot;
  if (plan.folder >= 0) {
    if (::dup2(plan.folder, kFolderSlot) < 0 || ::fchdir(kFolderSlot) != 0) FailChild(report);
    first_closed = kFolderSlot + 1;
  } else if (plan.folder_path != nullptr && ::chdir(plan.folder_path) != 0) {
    FailChild(report);
  }
  // Descriptors other threads opened without close-on-exec go too; the report
  // pipe closes with the exec.
  if ((report > first_closed &&
       ::close_range(static_cast<unsigned>(first_closed), static_cast<unsigned>(report - 1), 0) != 0) ||
      ::close_range(static_cast<unsigned>(report + 1), ~0U, 0) != 0) {
    FailChild(report);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::fexecve(kProgramSlot, plan.argv, plan.envp);
  FailChild(report);
}

// A close-on-exec copy above the slots.
UniqueFd AboveSlots(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, kAboveSlots)); }

}  // namespace

int SpawnFromDescriptor(const SpawnRequest& request, char* const* argv, char* const* envp, int output, int& pid) {
  const UniqueFd program = AboveSlots(request.program_descriptor);
  const UniqueFd folder =
      request.working_folder_descriptor >= 0 ? AboveSlots(request.working_folder_descriptor) : UniqueFd();
  const UniqueFd moved_output = output >= 0 ? AboveSlots(output) : UniqueFd();
  int ends[2];
  if (!program || (request.working_folder_descriptor >= 0 && !folder) || (output >= 0 && !moved_output) ||
      ::pipe2(ends, O_CLOEXEC) != 0) {
    return errno;
  }
  const UniqueFd report_read(ends[0]);
  UniqueFd report_write = AboveSlots(ends[1]);
  const int moved_error = errno;
  // Only the child may hold the write end while the parent reads.
  ::close(ends[1]);
  if (!report_write) return moved_error;

  const ChildPlan plan{program.get(),
                       folder.get(),
                       request.working_folder.empty() ? nullptr : request.working_folder.c_str(),
                       moved_output.get(),
                       request.new_process_group,
                       argv,
                       envp};
  // No handler of the parent's may run in the child before it resets them.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t child = ::fork();
  if (child == 0) RunChild(plan, report_write.get());
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) return fork_error;
  report_write.Reset();

  // The pipe ends with the exec (close-on-exec), or brings the failure's errno.
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return child_error;
  }
  pid = child;
  return 0;
}

}  // namespace platform::os::detail
