/*
 * Hands commands across threads first in, first out; each method holds the mutex for its whole
 * short body.
 */
#include "client/app/core/command_queue.h"

#include <utility>

void CommandQueue::Push(QueuedCommand command) {
  const std::lock_guard lock(mutex_);
  commands_.push_back(std::move(command));
}

bool CommandQueue::TryPop(QueuedCommand& out) {
  const std::lock_guard lock(mutex_);
  if (commands_.empty()) return false;
  out = std::move(commands_.front());
  commands_.pop_front();
  return true;
}
