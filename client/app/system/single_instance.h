#pragma once

#include "platform/os/unique_fd.h"
#include "platform/rpc/bound_socket_file.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// One client per user session, in the user's client folder: whoever holds the
// lock "VeilpathIsGuiRunning_<session>.lock" (flock) runs, and listens at the
// socket "VeilpathShowGui_<session>" (0600) for a later start that asks it to
// show its window. The kernel drops the lock with its holder, however it
// ends; the holder removes its socket when it ends normally, and the next
// holder replaces one a killed client left.
class SingleInstance {
 public:
  enum class Outcome {
    kFirst,        // this process runs; the show socket listens
    kAnotherRuns,  // another client runs in the session (and took the request to show when `show` was set)
    kFailed,       // see the problem (also: the running client did not take the request to show)
  };

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // EnforceSingleInstance.
  Outcome Enforce(const std::filesystem::path& folder, std::uint32_t session, bool show, std::string& problem);

  // The holder's listening socket, handed to the show-window listener.
  platform::os::UniqueFd TakeShowSocket() { return std::move(show_); }

  static std::string LockName(std::uint32_t session);
  static std::string ShowSocketName(std::uint32_t session);

 private:
  platform::os::UniqueFd lock_;
  platform::os::UniqueFd show_;
  // The show socket's file, removed at the end while it is still this holder's
  // (the lock goes with its descriptor).
  platform::rpc::BoundSocketFile show_file_;
};

// How long a start waits for the running client to take its request to show:
// that client's listener answers at once unless the client hangs or is stopped.
inline constexpr std::chrono::milliseconds kShowAnswerBound{3000};

enum class ShowAnswer {
  kTaken,     // the running client took the request
  kNobody,    // nobody listens at the socket
  kNoAnswer,  // somebody listens but did not take it within the bound
};

// Asks the client that listens at a show socket to show its window; the
// connect and the answer together take `bound` at most.
ShowAnswer AskToShow(const std::filesystem::path& socket, std::chrono::milliseconds bound = kShowAnswerBound);
