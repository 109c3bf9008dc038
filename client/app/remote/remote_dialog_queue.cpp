/*
 * Shows a dialog at once when no modal run is active and nothing waits; otherwise the request goes
 * into a deque and the modal loop is asked to post a private message once its runs have ended.
 * That message reaches WindowProc, which drains the deque one dialog at a time.
 */
#include "client/app/remote/remote_dialog_queue.h"

#include "platform/ui/modal_loop.h"

#include <algorithm>
#include <utility>

namespace {

// The queue's own message: no modal run goes on any more.
constexpr std::uint32_t kModalRunsEnded = platform::ui::message::kApp;

}  // namespace

RemoteDialogQueue::RemoteDialogQueue(Shower show)
    : show_(std::move(show)), handle_(platform::ui::RegisterTarget(*this)) {}

RemoteDialogQueue::~RemoteDialogQueue() { platform::ui::UnregisterTarget(handle_); }

void RemoteDialogQueue::Show(const std::wstring& url, bool auto_close) {
  // The deque is tested as well, so a new request cannot overtake older ones whose message is
  // still to come.
  if (!platform::ui::ModalRunActive() && waiting_.empty()) {
    show_(url, auto_close);
    return;
  }
  Request request{url, auto_close};
  if (std::find(waiting_.begin(), waiting_.end(), request) == waiting_.end()) waiting_.push_back(std::move(request));
  platform::ui::PostWhenModalRunsEnd(handle_, kModalRunsEnded);
}

std::intptr_t RemoteDialogQueue::WindowProc(std::uint32_t message, std::uintptr_t, std::intptr_t) {
  if (message == kModalRunsEnded) ShowWaiting();
  return 0;
}

void RemoteDialogQueue::ShowWaiting() {
  // Each dialog is modal: one asked for meanwhile waits behind the rest.
  while (!waiting_.empty()) {
    if (platform::ui::QuitPosted()) {
      waiting_.clear();
      return;
    }
    if (platform::ui::ModalRunActive()) {
      platform::ui::PostWhenModalRunsEnd(handle_, kModalRunsEnded);
      return;
    }
    // Taken out before the call: show_ runs a nested loop, and a Show made from there appends to
    // this same deque.
    const Request next = std::move(waiting_.front());
    waiting_.pop_front();
    show_(next.url, next.auto_close);
  }
}
