#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace platform::registry::test_support {

// Runs work(index) in `count` child processes at once; a child's exit code is
// work's result. True when every child exited with 0.
template <typename Work>
bool RunInChildren(int count, Work work) {
  std::vector<pid_t> children;
  for (int index = 0; index < count; ++index) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work(index));
    children.push_back(child);
  }
  bool all_good = true;
  for (const pid_t child : children) {
    int status = -1;
    all_good = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all_good;
  }
  return all_good;
}

}  // namespace platform::registry::test_support
