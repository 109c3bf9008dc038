/*
 * Receives the messages sent to one handle and turns them into work on the tray icon, its menu,
 * the toasters and the owner. WindowProc is the hub: a new service state goes to UpdateTrayIcon,
 * which derives icon and tooltip from tray_state_, while MenuOfNow builds the menu afresh whenever
 * it is needed. CreateTrayWindow has to run before AddTrayIcon, since the icon reports its clicks
 * to that handle. The icon and the owner's toasters may both be absent. words_ carries the window
 * handles, link state and update phase shared with the rest of the client.
 */
#include "client/app/tray/veilpath_tray.h"

#include "client/app/shared/client_messages.h"
#include "client/app/shared/vpn_codes.h"
#include "client/app/toasters/toaster_kinds.h"
#include "client/app/tray_icon/tray_menu.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/ui_language.h"
#include "platform/os/utf8.h"

#include <utility>

namespace {

namespace message = platform::ui::message;

}  // namespace

VeilpathTray::VeilpathTray(ClientWords& words, ServiceLink& link, TrayOwner& owner,
                           std::shared_ptr<platform::os::Event> go)
    : words_(words), link_(link), owner_(owner), go_(std::move(go)) {}

VeilpathTray::~VeilpathTray() {
  // The order matters: the listener, which was given handle_, ends first, then the icon, whose
  // destructor kills its animation timer on that window; the handle is unregistered last.
  Stop();
  icon_.reset();
  if (handle_ != 0) {
    words_.TrayWindowHandle.exchange(0);
    platform::ui::UnregisterTarget(handle_);
  }
}

void VeilpathTray::CreateTrayWindow(const std::wstring& tooltip, platform::os::UniqueFd show_socket) {
  if (handle_ != 0) return;
  handle_ = platform::ui::RegisterTarget(*this);
  words_.TrayWindowHandle.exchange(handle_);
  tooltip_ = tooltip;
  if (show_socket) {
    listener_ =
        std::make_unique<ShowWindowListener>(std::move(show_socket), stop_, handle_, message::kCommand, kTrayOpen);
  }
}

bool VeilpathTray::AddTrayIcon() {
  QvApp* app = QvApp::Current();
  if (app == nullptr || handle_ == 0) return false;
  icon_ = std::make_unique<TrayIconController>(handle_, WM_KW_TRAY_NOTIFY, app->GetPopupDesktop().GetTimers(),
                                               LoadTrayIcons());
  // A missing menu resource does not stop the icon: it is added with an empty menu.
  if (!icon_->AddTrayIcon(tooltip_, ::LoadTrayMenu(UiLanguage).value_or(platform::tray::Menu{}))) {
    icon_.reset();
    app->Report(L"no tray icon: the desktop has no notification area that takes one");
    return false;
  }
  if (icon_->Waiting()) {
    app->Report(L"no notification area yet: the tray icon shows in the first that starts (" +
                platform::os::WideFromUtf8(icon_->Awaits()) + L")");
  }
  PushMenuStates();
  return true;
}

void VeilpathTray::StartDeferredToasterTimer(std::int64_t popup_interval) {
  if (QvApp* app = QvApp::Current())
    ::StartDeferredToasterTimer(app->GetPopupDesktop().GetTimers(), handle_, popup_interval);
}

void VeilpathTray::Stop() {
  // Set before the listener is destroyed, so that the join finds it told to end. The event is
  // manual-reset and stays set; a second call finds no listener left.
  stop_->Set();
  listener_.reset();
}

std::intptr_t VeilpathTray::WindowProc(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (msg) {
    case message::kCommand:
      if (wparam == kTrayOpen) owner_.ShowMainWindow();
      if (wparam == kTrayConnect) owner_.OnConnectButton();
      if (wparam == kTrayDisconnect) QvHtm_Command(L"app:stop_veil_path").Execute(handle_);
      if (wparam == kTrayExit) Exit();
      if (wparam == kTrayAbout) about_.Show();
      if (wparam == kTrayGettingStarted) owner_.ShowTutorial();
      return 0;
    case WM_KW_TRAY_NOTIFY:
      if (wparam != kTrayIconId) return 0;
      // The low 16 bits of lparam name the mouse event, so the upper ones are masked off:
      // 0x00010205 is compared as 0x0205.
      if ((lparam & 0xFFFF) == platform::tray::kRightButtonUp) ShowTrayMenu();
      if ((lparam & 0xFFFF) == platform::tray::kLeftButtonUp) owner_.ShowMainWindow();
      return 0;
    // A panel opens the menu it shows itself.
    case platform::tray::kMenuOpening: PushMenuStates(true); return 0;
    case message::kTimer:
      if (wparam == kAnimationTimer && icon_) icon_->OnAnimationTick();
      if (ToasterServices* toasters = owner_.Toasters(); wparam == kDeferredToasterTimer && toasters != nullptr) {
        toasters->ToasterManager().ShowNextDeferred();
      }
      return 0;
    case WM_KW_QUIT: Exit(); return 0;
    case WM_KW_SERVICE_LINK: OnServiceLinkChanged(wparam, lparam); return 0;
    case WM_KW_STATE_CHANGED: OnServiceStateChanged(static_cast<std::int32_t>(lparam)); return 0;
    case WM_KW_ERROR_EVENT: OnErrorEvent(wparam, lparam); return 0;
    case WM_KW_RUN_QUEUED_COMMAND: owner_.RunQueuedCommands(wparam); return 0;
    case WM_KW_TOASTER_EVENT: OnToasterEvent(wparam, lparam); return 0;
    // Takes the path of a toaster event of kind 19 with payload 0, so no text goes with it.
    case WM_KW_UPDATE_AVAILABLE: OnToasterEvent(0, toaster::kNotifyUpdateAvailable); return 0;
    // Connect and Disconnect are unavailable while an update downloads or runs.
    case WM_KW_UPDATE_PHASE: OnUpdatePhase(); return 0;
    // The post frees what came with it.
    case WM_KW_STATE_NOTICE: return 0;
    // The one message not answered with 0: 1 agrees to the end of the session, and the shutdown
    // itself waits for kEndSession.
    case WM_QUERYENDSESSION: return 1;
    case message::kEndSession:
      if (wparam != 0) owner_.EndSession();
      return 0;
    default: return 0;
  }
}

void VeilpathTray::Exit() const {
  const auto main = words_.MainWindowHandle.load();
  // The main window is told to close before the quit message is posted; with a handle of 0 only
  // the latter happens.
  if (main != 0) platform::ui::SendMessage(main, message::kClose, 0, 0);
  platform::ui::PostQuitMessage(0);
}

void VeilpathTray::ForwardToMainWindow(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) const {
  const auto main = words_.MainWindowHandle.load();
  if (main != 0) platform::ui::PostMessage(main, msg, wparam, lparam);
}

void VeilpathTray::OnServiceLinkChanged(std::uintptr_t wparam, std::intptr_t lparam) {
  ForwardToMainWindow(WM_KW_SERVICE_LINK, wparam, lparam);
  if (lparam == kLinked) {
    auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    // When the service cannot be reached, the last known tray_state_ stays on show; OnLinkUp runs
    // either way.
    if (link_.SvcGetServiceStatus(status) != ServiceUnreachable) {
      tray_state_ = status.State;
      UpdateTrayIcon();
    }
    owner_.OnLinkUp();
  }
  if (wparam == 1 && lparam == kServiceGone) owner_.StartServiceWatcher();
  if (ToasterServices* toasters = owner_.Toasters(); toasters != nullptr && lparam == kServiceGone) {
    WithdrawConnectedToasters(*toasters);
  }
  // Needed for changes that did not pass through UpdateTrayIcon: a lost link alters the menu's
  // facts although tray_state_ stays as it was.
  PushMenuStates();
}

void VeilpathTray::OnServiceStateChanged(std::int32_t state) {
  tray_state_ = state;
  UpdateTrayIcon();
  if (ToasterServices* toasters = owner_.Toasters()) WithdrawContradictedToasters(state, *toasters);
}

void VeilpathTray::OnErrorEvent(std::uintptr_t wparam, std::intptr_t error) {
  ForwardToMainWindow(WM_KW_ERROR_EVENT, wparam, error);
  if (ToasterServices* toasters = owner_.Toasters()) {
    OnErrorEventToasters(wparam, static_cast<std::int32_t>(error), *toasters);
  }
}

void VeilpathTray::OnToasterEvent(std::uintptr_t payload, std::intptr_t kind) {
  ToasterServices* toasters = owner_.Toasters();
  if (toasters == nullptr) return;
  std::optional<std::wstring> text;
  // A nonzero payload has to point to a live std::wstring, which is copied and not freed here.
  // Payload 0 leaves text without a value, which is not the same as an empty string.
  if (payload != 0) text = *reinterpret_cast<const std::wstring*>(payload);
  ChooseToaster(static_cast<std::int32_t>(kind), text, *toasters);
}

std::optional<platform::tray::Menu> VeilpathTray::MenuOfNow(bool opening) {
  auto menu = ::LoadTrayMenu(UiLanguage);
  // Leaving here also skips the refresh request and the status query.
  if (!menu) return menu;
  // Every opening of the menu refreshes the optimal location.
  if (opening) link_.SvcRequestOptimalLocationRefresh();
  TrayMenuFacts facts{words_.UpdatePhase.load(), words_.ServiceLinkState.load() == kLinked, 0, 0};
  // The service is asked only while linked and with no update downloading or running; otherwise
  // the zeros given above stand.
  if (facts.linked && facts.update_phase != kUpdateDownloading && facts.update_phase != kUpdateRunning) {
    auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    facts.status_result = link_.SvcGetServiceStatus(status);
    facts.state = status.State;
  }
  UpdateTrayMenu(*menu, facts);
  return menu;
}

void VeilpathTray::ShowTrayMenu() {
  if (!icon_) return;
  if (auto menu = MenuOfNow(true)) icon_->ShowMenu(*menu);
}

void VeilpathTray::PushMenuStates(bool opening) {
  // Checked before MenuOfNow, which would otherwise query the service for a menu that has no icon
  // to go to.
  if (!icon_) return;
  if (auto menu = MenuOfNow(opening)) icon_->SetMenu(*menu);
}

void VeilpathTray::OnUpdatePhase() {
  PushMenuStates();
  // Only an update that ran tells the tray its phase: back at idle, it ended.
  if (ToasterServices* toasters = owner_.Toasters(); toasters != nullptr && words_.UpdatePhase.load() == kUpdateIdle) {
    WithdrawUpdateOffer(*toasters);
  }
}

void VeilpathTray::UpdateTrayIcon() {
  // The update worker starts its work once the service is ready or connected.
  if (tray_state_ == client_vpn::StateReady || tray_state_ == client_vpn::StateConnected) go_->Set();
  // Kept here as well as in the controller, so Tooltip() follows the state even without an icon
  // and AddTrayIcon starts with the current text.
  tooltip_ = TrayTooltip(tray_state_);
  if (icon_) icon_->Update(tray_state_);
  PushMenuStates();
}
