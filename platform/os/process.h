#pragma once

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/pipe.h"
#include "platform/os/unique_fd.h"
#include "platform/os/waitable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::os {

struct SpawnRequest {
  // Absolute path of the program: no search path, no shell.
  std::filesystem::path program{};
  // Arguments after the program name (argv[0] is the program path).
  std::vector<std::string> arguments{};
  // "NAME=value" entries; the caller's environment when empty.
  std::optional<std::vector<std::string>> environment{};
  // Current folder of the child; the caller's when empty.
  std::filesystem::path working_folder{};
  // Standard output and error on one pipe; otherwise they are the caller's.
  bool capture_output = true;
  // Setting this event asks the child to stop (SIGTERM). The child keeps the
  // event alive until it ends, as a program holding it open would.
  std::shared_ptr<Event> stop_event{};
  // The child leads a process group of its own (its id is the child's): a
  // terminal's Ctrl-C does not reach it, and what it starts can be ended as one.
  bool new_process_group = false;
  // An open file to run instead of looking `program` up: what was checked
  // through it is what runs, wherever its name leads by then; the child gets
  // it as descriptor 3 and runs "/proc/self/fd/3" (a script's interpreter
  // reads that name, its $0). `program` is then argv[0] alone. Borrowed: -1
  // for none.
  int program_descriptor = -1;
  // With a program descriptor: an open folder to start in instead of
  // `working_folder`, given to the child as descriptor 4 (a lock on it lasts
  // as long as the child holds it). Borrowed: -1 for none.
  int working_folder_descriptor = -1;
};

class Process;

struct SpawnedProcess {
  std::shared_ptr<Process> process;  // null, with the last error set, on failure
  Pipe output;                       // read end of standard output and error
};

// A child process, waitable until it ended. Standard input is /dev/null and
// no descriptor but the three standard ones (and the request's program and
// folder descriptors) reaches the child. The child is
// reaped as soon as it ends, whoever still holds this object.
class Process final : public Waitable, public std::enable_shared_from_this<Process> {
  struct Key {};

 public:
  static SpawnedProcess Spawn(const SpawnRequest& request);
  Process(Key, int pid, UniqueFd pidfd);

  std::uint32_t id() const { return pid_; }

  // The exit status, or 128 + the signal that ended it; empty while it runs.
  std::optional<std::uint32_t> ExitCode() const;

  // Asks the child to stop (SIGTERM); true when asked or already ended.
  bool RequestStop();
  // SIGTERM, then SIGKILL when the child is still running after `grace` on
  // `clock`; returns once it has ended (false with the last error set when it
  // could not be signalled).
  bool Terminate(Milliseconds grace, Clock& clock);

 private:
  bool IsSignalledLocked() const override { return exit_code_.has_value(); }
  bool Signal(int signal);
  void BindStopEvent(const std::shared_ptr<Event>& event);
  void ReapWhenEnded();

  const std::uint32_t pid_;
  const UniqueFd pidfd_;
  std::optional<std::uint32_t> exit_code_;  // guarded by the state lock

  std::mutex binding_mutex_;
  std::shared_ptr<Event> stop_event_;
  EventSubscription stop_binding_;
};

}  // namespace platform::os
