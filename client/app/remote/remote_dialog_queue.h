#pragma once

#include "platform/ui/messages.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

// The remote-content dialogs, one after another: one asked for while a modal
// dialog runs (the tutorial, About, a message box, another remote-content
// dialog) waits until none runs, and then shows. Run inside the other one, it
// would keep that one's window up after it was closed until it ended itself
// (nested runs end in the order they began). GTK thread only.
class RemoteDialogQueue final : public platform::ui::MessageTarget {
 public:
  // Runs a modal remote-content dialog for a URL (with the 30 s close when asked).
  using Shower = std::function<void(const std::wstring& url, bool auto_close)>;

  explicit RemoteDialogQueue(Shower show);
  // What still waits is dropped.
  ~RemoteDialogQueue() override;
  RemoteDialogQueue(const RemoteDialogQueue&) = delete;
  RemoteDialogQueue& operator=(const RemoteDialogQueue&) = delete;

  // Now, or once no modal run goes on; a request that already waits is not added again.
  void Show(const std::wstring& url, bool auto_close);
  [[nodiscard]] std::size_t Waiting() const noexcept { return waiting_.size(); }

  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

 private:
  struct Request {
    std::wstring url;
    bool auto_close = false;
    friend bool operator==(const Request&, const Request&) = default;
  };
  void ShowWaiting();

  const Shower show_;
  std::deque<Request> waiting_;
  platform::ui::WindowHandle handle_ = 0;
};
