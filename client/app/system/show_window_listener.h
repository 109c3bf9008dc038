#pragma once

#include "platform/os/event.h"
#include "platform/os/unique_fd.h"
#include "platform/ui/messages.h"

#include <cstdint>
#include <memory>
#include <thread>

// ShowWindowEventThread: takes the connections a later start makes to the
// show socket and posts, for each one from the user or root, one message to a
// window (the tray's Open command), then answers the start with one byte; it
// ends when the stop event is set.
class ShowWindowListener {
 public:
  ShowWindowListener(platform::os::UniqueFd socket, std::shared_ptr<platform::os::Event> stop,
                     platform::ui::WindowHandle window, std::uint32_t message, std::uintptr_t wparam);
  // Waits for the thread: set the stop event first.
  ~ShowWindowListener();
  ShowWindowListener(const ShowWindowListener&) = delete;
  ShowWindowListener& operator=(const ShowWindowListener&) = delete;

 private:
  void Run(platform::os::UniqueFd socket, std::shared_ptr<platform::os::Event> stop) const;

  const platform::ui::WindowHandle window_;
  const std::uint32_t message_;
  const std::uintptr_t wparam_;
  std::thread thread_;
};
