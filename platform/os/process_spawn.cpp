#include "platform/os/last_error.h"
#include "platform/os/process.h"
#include "platform/os/thread.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <system_error>

namespace platform::os {
namespace {

SpawnedProcess SpawnFailure(int error) {
  SetLastError({error, std::system_category()});
  return {};
}

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Where a child started from a program descriptor finds the program and its folder.
constexpr int kProgramSlot = 3;
constexpr int kFolderSlot = 4;
// The program as the child's own descriptor names it: the kernel runs the
// file it was opened on (as fexecve does), and a script's interpreter opens
// the same name, since the descriptor stays open across the exec.
constexpr char kProgramInSlot[] = "/proc/self/fd/3";

// Keeps a descriptor clear of 0-2, so that placing it there in the child is
// always a real duplicate that drops close-on-exec.
UniqueFd AboveStandardStreams(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// A close-on-exec copy above the slots: placing one in its slot never
// overwrites another that is still to be placed.
UniqueFd AboveSlots(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, kFolderSlot + 1)); }

// The request's program and folder descriptors, copied above the slots.
struct DescriptorStart {
  UniqueFd program;
  UniqueFd folder;
};

class SpawnActions {
 public:
  SpawnActions() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnActions() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  // Returns 0 or an errno value.
  int Prepare(const SpawnRequest& request, int output_fd, const DescriptorStart& start) {
    int error = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0 && output_fd >= 0) error = ::posix_spawn_file_actions_adddup2(&actions_, output_fd, STDOUT_FILENO);
    if (error == 0 && output_fd >= 0) error = ::posix_spawn_file_actions_adddup2(&actions_, output_fd, STDERR_FILENO);
    int first_closed = STDERR_FILENO + 1;
    if (error == 0 && start.program) {
      error = ::posix_spawn_file_actions_adddup2(&actions_, start.program.get(), kProgramSlot);
      first_closed = kProgramSlot + 1;
    }
    if (error == 0 && start.folder) {
      error = ::posix_spawn_file_actions_adddup2(&actions_, start.folder.get(), kFolderSlot);
      if (error == 0) error = ::posix_spawn_file_actions_addfchdir_np(&actions_, kFolderSlot);
      first_closed = kFolderSlot + 1;
    } else if (error == 0 && !request.working_folder.empty()) {
      error = ::posix_spawn_file_actions_addchdir_np(&actions_, request.working_folder.c_str());
    }
    // Descriptors another thread opened without close-on-exec stay behind too.
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, first_closed);
    // The child starts with no blocked signals and default handling, so that
    // SIGTERM reaches it even from a service that blocks or ignores it.
    sigset_t signals;
    ::sigemptyset(&signals);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes_, &signals);
    ::sigfillset(&signals);
    ::sigdelset(&signals, SIGKILL);
    ::sigdelset(&signals, SIGSTOP);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes_, &signals);
    auto flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (request.new_process_group) {
      flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
      if (error == 0) error = ::posix_spawnattr_setpgroup(&attributes_, 0);
    }
    if (error == 0) error = ::posix_spawnattr_setflags(&attributes_, flags);
    return error;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void KillAndReap(int pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

SpawnedProcess Process::Spawn(const SpawnRequest& request) {
  if (!request.program.is_absolute()) return SpawnFailure(EINVAL);
  std::vector<std::string> arguments{request.program.string()};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = request.environment.value_or(std::vector<std::string>{});
  if (std::any_of(arguments.begin(), arguments.end(), HasNul) ||
      std::any_of(environment.begin(), environment.end(), HasNul)) {
    return SpawnFailure(EINVAL);
  }

  UniqueFd read_end;
  UniqueFd write_end;
  if (request.capture_output) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return SpawnFailure(errno);
    read_end = AboveStandardStreams(UniqueFd(ends[0]));
    write_end = AboveStandardStreams(UniqueFd(ends[1]));
    if (!read_end || !write_end) return SpawnFailure(errno);
  }

  auto argv = PointersTo(arguments);
  auto envp = request.environment ? PointersTo(environment) : std::vector<char*>{};
  char* const* environment_pointers = request.environment ? envp.data() : environ;
  DescriptorStart start;
  if (request.program_descriptor >= 0) {
    start.program = AboveSlots(request.program_descriptor);
    if (!start.program) return SpawnFailure(errno);
    if (request.working_folder_descriptor >= 0) {
      start.folder = AboveSlots(request.working_folder_descriptor);
      if (!start.folder) return SpawnFailure(errno);
    }
  }
  int pid = 0;
  SpawnActions actions;
  int error = actions.Prepare(request, write_end.get(), start);
  if (error == 0) {
    error = ::posix_spawn(&pid, start.program ? kProgramInSlot : request.program.c_str(), actions.actions(),
                          actions.attributes(), argv.data(), environment_pointers);
  }
  if (error != 0) return SpawnFailure(error);
  write_end.Reset();

  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    const int open_error = errno;
    KillAndReap(pid);
    return SpawnFailure(open_error);
  }
  auto process = std::make_shared<Process>(Key{}, pid, std::move(pidfd));
  // Bound before the reaper starts, so that the reaper always finds the
  // binding it has to undo.
  process->BindStopEvent(request.stop_event);
  try {
    StartStdThread([process] { process->ReapWhenEnded(); }).detach();
  } catch (const std::system_error& failure) {
    KillAndReap(pid);
    return SpawnFailure(failure.code().value());
  }
  return {process, Pipe(std::move(read_end))};
}

}  // namespace platform::os
