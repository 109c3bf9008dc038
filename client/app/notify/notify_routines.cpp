/*
 * Turns the service's calls into messages posted to the tray or main window, so the calling thread
 * does not wait for the UI. A typical routine reads its target's handle, gives up if that is 0,
 * asks Linked() and then posts. Records and texts are copied to the heap, because the message is
 * handled after the call has returned. A notice dropped for want of a link still returns 0.
 */
#include "client/app/notify/notify_routines.h"

#include "client/app/shared/client_messages.h"
#include "kzr/base/win32_error.h"

#include <memory>
#include <string>

namespace {

using platform::ui::MakeMessagePayload;
using platform::ui::PostMessage;
using platform::ui::WindowHandle;

constexpr std::uint32_t kErrorCallNotImplemented = 120;

}  // namespace

bool VeilpathNotifyRoutines::Linked() const {
  if (words_.ServiceLinkState.load() == kLinked) return true;
  // Runs on the thread that brought the notice. The callback is optional and may be empty.
  if (service_spoke_) service_spoke_();
  return false;
}

std::uint32_t VeilpathNotifyRoutines::NotifyStateNotice(const ipc::StateNotice& notice) {
  // The handle is read once, so the test and the post use the same value even if the word changes
  // in between.
  const WindowHandle tray = words_.TrayWindowHandle.load();
  if (tray == 0) return kzr::win32::kInvalidHandle;
  // Asked only after the window check, so without a tray window service_spoke_ is not called. The
  // payload is made only when it will be posted.
  if (Linked())
    PostMessage(tray, WM_KW_STATE_NOTICE, MakeMessagePayload(std::make_unique<ipc::StateNotice>(notice)), 0);
  return 0;
}

std::uint32_t VeilpathNotifyRoutines::NotifyServiceStopping() {
  const WindowHandle tray = words_.TrayWindowHandle.load();
  if (tray == 0) return kzr::win32::kInvalidHandle;
  // Linked() is left out on purpose here: it would report a stopping service as one that has just
  // spoken.
  PostMessage(tray, WM_KW_SERVICE_LINK, 1, kServiceGone);
  return 0;
}

std::uint32_t VeilpathNotifyRoutines::NotifyServerListChanged() {
  const WindowHandle main = words_.MainWindowHandle.load();
  if (main == 0) return kzr::win32::kInvalidHandle;
  if (Linked()) PostMessage(main, WM_KW_SERVERS_CHANGED, 0, 0);
  return 0;
}

std::uint32_t VeilpathNotifyRoutines::NotifyServerPinged(const ipc::ServerWireRecord&) {
  return kErrorCallNotImplemented;
}

std::uint32_t VeilpathNotifyRoutines::NotifyErrorChanged(ipc::Enum16 raised_on_init_thread, ipc::Enum16 error) {
  const WindowHandle tray = words_.TrayWindowHandle.load();
  if (tray == 0) return kzr::win32::kInvalidHandle;
  if (Linked()) PostMessage(tray, WM_KW_ERROR_EVENT, static_cast<std::uintptr_t>(raised_on_init_thread), error);
  return 0;
}

std::uint32_t VeilpathNotifyRoutines::NotifyStateChanged(ipc::Enum16 state) {
  const WindowHandle tray = words_.TrayWindowHandle.load();
  if (tray == 0) return kzr::win32::kInvalidHandle;
  if (Linked()) PostMessage(tray, WM_KW_STATE_CHANGED, 0, state);
  return 0;
}

std::uint32_t VeilpathNotifyRoutines::NotifyStatusChanged(const ipc::ServiceStatusRecord& status) {
  const WindowHandle main = words_.MainWindowHandle.load();
  if (main == 0) return kzr::win32::kInvalidHandle;
  if (Linked()) {
    PostMessage(main, WM_KW_STATUS_RECORD, MakeMessagePayload(std::make_unique<ipc::ServiceStatusRecord>(status)), 0);
  }
  return 0;
}

std::uint32_t VeilpathNotifyRoutines::NotifyToaster(ipc::Enum16 kind, std::wstring_view text) {
  const WindowHandle tray = words_.TrayWindowHandle.load();
  if (tray == 0) return kzr::win32::kInvalidHandle;
  if (Linked()) {
    // The view does not own its characters, so the message gets a string of its own.
    PostMessage(tray, WM_KW_TOASTER_EVENT, MakeMessagePayload(std::make_unique<std::wstring>(text)), kind);
  }
  return 0;
}
