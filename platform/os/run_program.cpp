/*
 * Runs a child to its end and gathers its output, with a single deadline covering both the reading
 * and the wait for the exit.
 */
#include "platform/os/run_program.h"

#include "platform/os/process.h"
#include "platform/os/wait.h"

#include <array>

namespace platform::os {

std::error_code RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           ProgramRun& run, std::chrono::milliseconds limit) {
  auto& clock = RealClock::Instance();
  auto spawned = Process::Spawn({.program = program, .arguments = arguments});
  if (!spawned.process) return std::make_error_code(std::errc::no_such_file_or_directory);
  // Cleared only after a successful spawn; a failed one leaves the caller's result untouched.
  run = {};
  const auto deadline = clock.Now() + limit;
  std::array<std::byte, 4096> buffer{};
  for (;;) {
    const auto left = std::max(deadline - clock.Now(), Milliseconds(0));
    const auto read = spawned.output.ReadFor(buffer, left);
    // End of output, timeout and error all leave the loop; the wait below decides whether the
    // child ended in time. With a limit of 10 s and 9 s spent reading, 1 s is left for it.
    if (read.status != ReadStatus::kData) break;
    run.output.append(reinterpret_cast<const char*>(buffer.data()), read.bytes);
  }
  const auto left = std::max(deadline - clock.Now(), Milliseconds(0));
  if (!WaitOne(spawned.process, left, clock).signalled()) {
    // The grace comes on top of the limit, and the output read so far stays in the result.
    spawned.process->Terminate(std::chrono::seconds(1), clock);
    return std::make_error_code(std::errc::timed_out);
  }
  run.exit_code = spawned.process->ExitCode().value_or(255);
  return {};
}

}  // namespace platform::os
