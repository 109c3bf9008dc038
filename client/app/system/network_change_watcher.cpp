/*
 * Posts a message to the main window when the machine's addresses change, until the stop event is
 * signalled. The loop opens the source of notices, sleeps on it and the stop event together, then
 * reads what arrived; a failure drops the source, and the next round opens a new one. It blocks
 * its caller for that whole time.
 */
#include "client/app/system/network_change_watcher.h"

#include "client/app/shared/client_messages.h"
#include "platform/os/event_descriptor.h"
#include "platform/os/wait.h"

#include <poll.h>

#include <cerrno>

namespace {

constexpr platform::os::Milliseconds kReopenWait{1000};

enum class Woken { kStopped, kNotices, kFailed };

Woken WaitForNotices(const platform::net::AddressChanges& changes, const platform::os::EventDescriptor& stopped) {
  for (;;) {
    pollfd entries[] = {{stopped.get(), POLLIN, 0}, {changes.get(), POLLIN, 0}};
    // The stop entry is looked at first, so a stop wins when both are ready.
    if (::poll(entries, 2, -1) >= 0) return entries[0].revents != 0 ? Woken::kStopped : Woken::kNotices;
    // A signal that interrupts poll is no failure, so the wait starts again.
    if (errno != EINTR) return Woken::kFailed;
  }
}

}  // namespace

std::uint32_t NetworkChangeWatcher(const ClientWords& words, const std::shared_ptr<platform::os::Event>& stop,
                                   platform::os::Clock& clock, const AddressChangesOpener& open) {
  constexpr std::uint32_t kStopped = 1;
  const platform::os::EventDescriptor stopped(stop);
  std::unique_ptr<platform::net::AddressChanges> changes;
  for (;;) {
    if (!changes && (open(changes) || !stopped.valid())) {
      changes.reset();
      // The pause between attempts is spent waiting on the stop event, so a source that cannot be
      // opened does not spin the loop and a stop still ends it at once.
      if (platform::os::WaitOne(stop, kReopenWait, clock).signalled()) return kStopped;
      continue;
    }
    const Woken woken = WaitForNotices(*changes, stopped);
    if (woken == Woken::kStopped) return kStopped;
    bool changed = false;
    if (woken == Woken::kFailed || changes->Read(changed)) changes.reset();
    // The handle is read after the wait, because the window may have come or gone meanwhile. At 0
    // the notice is dropped.
    const auto main = words.MainWindowHandle.load();
    if (changed && main != 0) platform::ui::PostMessage(main, WM_KW_NETWORK_CHANGED, 0, 0);
  }
}
