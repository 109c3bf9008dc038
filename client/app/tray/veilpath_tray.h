#pragma once

#include "client/app/link/service_link.h"
#include "client/app/shared/client_words.h"
#include "client/app/system/show_window_listener.h"
#include "client/app/toasters/toaster_decisions.h"
#include "client/app/tray_icon/tray_icon_controller.h"
#include "client/app/tray_icon/tray_menu.h"
#include "platform/os/event.h"
#include "platform/os/unique_fd.h"
#include "platform/ui/messages.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What the tray asks of the application.
class TrayOwner {
 public:
  virtual ~TrayOwner() = default;
  virtual void ShowMainWindow() = 0;
  virtual void OnConnectButton() = 0;
  virtual void RunQueuedCommands(platform::ui::WindowHandle owner) = 0;
  virtual void StartServiceWatcher() = 0;
  // Each link-up: what waited for the service to be reachable.
  virtual void OnLinkUp() = 0;
  // The user's session ends: the client shuts down now.
  virtual void EndSession() = 0;
  // What the toaster decisions read and show toasters on; none: no toasters.
  virtual ToasterServices* Toasters() { return nullptr; }
  // Command 141.
  virtual void ShowTutorial() {}
};

// VeilpathTray: the window (a message target without a GTK window) that
// receives most of the client's private messages, follows the service's
// state for the tray icon and its tooltip, forwards what the main window
// needs, runs the show-window listener, shows the notification-area icon
// and its menu, and decides the toasters. UI thread only.
class VeilpathTray final : public platform::ui::MessageTarget {
 public:
  VeilpathTray(ClientWords& words, ServiceLink& link, TrayOwner& owner, std::shared_ptr<platform::os::Event> go);
  // The window goes, its stop event is set and the listener joined.
  ~VeilpathTray() override;
  VeilpathTray(const VeilpathTray&) = delete;
  VeilpathTray& operator=(const VeilpathTray&) = delete;

  // CreateTrayWindow: the window, TrayWindowHandle, the show-window listener
  // on the single-instance socket (none without one).
  void CreateTrayWindow(const std::wstring& tooltip, platform::os::UniqueFd show_socket);
  // The icon in the notification area; false, and said so, when the desktop
  // takes none. One waiting for a notification area is said so too, with
  // what would take it; the first that starts does.
  bool AddTrayIcon();
  // StartDeferredToasterTimer: every quarter of the popup interval.
  void StartDeferredToasterTimer(std::int64_t popup_interval);
  // Ends the listener (once; the window stays).
  void Stop();

  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

  [[nodiscard]] platform::ui::WindowHandle Handle() const { return handle_; }
  [[nodiscard]] std::int32_t TrayState() const { return tray_state_; }
  [[nodiscard]] const std::wstring& Tooltip() const { return tooltip_; }
  [[nodiscard]] const TrayIconController* Icon() const { return icon_.get(); }

 private:
  void OnServiceLinkChanged(std::uintptr_t wparam, std::intptr_t lparam);
  void OnServiceStateChanged(std::int32_t state);
  void OnErrorEvent(std::uintptr_t wparam, std::intptr_t error);
  void UpdateTrayIcon();
  // The menu with the states of now (its opening refreshes the optimal
  // location first); none without menu resource.
  std::optional<platform::tray::Menu> MenuOfNow(bool opening);
  void ShowTrayMenu();
  // Hosts that show the menu themselves get its states on every change.
  void PushMenuStates(bool opening = false);
  void OnToasterEvent(std::uintptr_t payload, std::intptr_t kind);
  void OnUpdatePhase();
  void ForwardToMainWindow(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) const;
  void Exit() const;

  ClientWords& words_;
  ServiceLink& link_;
  TrayOwner& owner_;
  const std::shared_ptr<platform::os::Event> go_;
  const std::shared_ptr<platform::os::Event> stop_ =
      platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  platform::ui::WindowHandle handle_ = 0;
  std::int32_t tray_state_ = 2;
  std::wstring tooltip_;
  std::unique_ptr<ShowWindowListener> listener_;
  std::unique_ptr<TrayIconController> icon_;
  AboutDialog about_;
};
