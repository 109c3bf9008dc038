#pragma once

#include "platform/os/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <string>

// One client per user session, in the user's client folder: whoever holds the
// lock "VeilpathIsGuiRunning_<session>.lock" (flock) runs, and listens at the
// socket "VeilpathShowGui_<session>" (0600) for a later start that asks it to
// show its window. The kernel drops the lock with its holder, however it
// ends; the next holder replaces the socket it left.
class SingleInstance {
 public:
  enum class Outcome {
    kFirst,        // this process runs; the show socket listens
    kAnotherRuns,  // another client runs in the session (and was asked to show when `show` was set)
    kFailed,       // see the problem
  };

  // EnforceSingleInstance.
  Outcome Enforce(const std::filesystem::path& folder, std::uint32_t session, bool show, std::string& problem);

  // The holder's listening socket, handed to the show-window listener.
  platform::os::UniqueFd TakeShowSocket() { return std::move(show_); }

  static std::string LockName(std::uint32_t session);
  static std::string ShowSocketName(std::uint32_t session);

 private:
  platform::os::UniqueFd lock_;
  platform::os::UniqueFd show_;
};

// Asks the client that listens at a show socket to show its window; false
// when nobody listens there.
bool AskToShow(const std::filesystem::path& socket);
