#pragma once

#include "client/app/shared/client_words.h"
#include "ipc/notify_interface.h"

#include <cstdint>
#include <functional>
#include <utility>

// The routines of the client's ClientNotifyInterface: each call becomes at
// most one posted message for the tray or the main window. They run on the
// notification server's threads, read the client's words and only post. A
// routine whose target window does not exist returns 6 and does nothing; a
// notice other than the service's stopping one is posted only while linked.
// A payload goes with its message, which frees it. A notice that comes while
// not linked tells `service_spoke` (the watcher binds at once: the service
// runs and speaks).
class VeilpathNotifyRoutines final : public ipc::ClientNotifyRoutines {
 public:
  explicit VeilpathNotifyRoutines(const ClientWords& words, std::function<void()> service_spoke = {})
      : words_(words), service_spoke_(std::move(service_spoke)) {}

  std::uint32_t NotifyStateNotice(const ipc::StateNotice& notice) override;
  std::uint32_t NotifyServiceStopping() override;
  std::uint32_t NotifyServerListChanged() override;
  // Nothing: 120.
  std::uint32_t NotifyServerPinged(const ipc::ServerWireRecord& server) override;
  std::uint32_t NotifyErrorChanged(ipc::Enum16 raised_on_init_thread, ipc::Enum16 error) override;
  std::uint32_t NotifyStateChanged(ipc::Enum16 state) override;
  std::uint32_t NotifyStatusChanged(const ipc::ServiceStatusRecord& status) override;
  std::uint32_t NotifyToaster(ipc::Enum16 kind, std::wstring_view text) override;

 private:
  // Linked; when not, the service is told to have spoken.
  bool Linked() const;

  const ClientWords& words_;
  const std::function<void()> service_spoke_;
};
