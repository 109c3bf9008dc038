#pragma once

#include <deque>
#include <mutex>
#include <string>

// Where an application command came from: a page of the program, or a
// document from the network, whose commands pass the remote-content policy
// when they run.
enum class CommandOrigin { kProgram, kRemote };

struct QueuedCommand {
  std::wstring text;
  CommandOrigin origin = CommandOrigin::kProgram;
};

// CommandQueue: application command texts waiting for the UI thread. Any thread.
class CommandQueue {
 public:
  void Push(QueuedCommand command);
  // Moves the front command out; false when the queue is empty.
  bool TryPop(QueuedCommand& out);

 private:
  std::mutex mutex_;
  std::deque<QueuedCommand> commands_;  // guarded by mutex_
};
