#include "client/app/main_window/veilpath_dialog.h"

#include "client/app/shared/client_messages.h"
#include "client/app/shared/vpn_codes.h"
#include "client/ui_lib/command.h"
#include "platform/os/utf8.h"

#include <utility>

namespace {

using platform::htmlkit::Element;

}  // namespace

CVeilpathDialog::CVeilpathDialog(MainWindowParts parts)
    : QvHtm_Frame(kOptions, nullptr), parts_(std::move(parts)), status_(ipc::ZeroRecord<ipc::ServiceStatusRecord>()) {
  // Closing the window destroys it; ShowMainWindow makes it again.
  destroy_when_closed = true;
}

Element CVeilpathDialog::Body() const { return GetDocument().Body(); }

void CVeilpathDialog::ShowMainWindow() {
  platform::ui::Window* window = GetWindow();
  if (window != nullptr && window->IsAlive()) {
    // A window minimised from maximised comes back maximised: Present deiconifies it as it is.
    if (window->IsMinimized() && !window->IsMaximized()) window->Restore();
    window->Show();
    window->Present();
    Reload();
  } else if (!CreateModeless(kPage, kOptions)) {
    return;
  }
  std::int32_t count = 0;
  if (parts_.words.ServiceLinkState.load() == kLinked && parts_.link.SvcGetServerCount(count) != ServiceUnreachable) {
    if (count == 1) Body().SetAttribute("singleServer", "true");
    if (count > 1) Body().SetAttribute("singleServer", "false");
  }
  parts_.words.MainWindowHandle.exchange(GetSafeHwnd());
  WatchUserSettings();
  parts_.link.SvcRequestOptimalLocationRefresh();
}

void CVeilpathDialog::WatchUserSettings() {
  const platform::ui::WindowHandle window = GetSafeHwnd();
  // The data folder may be known only once the service recorded it (a first
  // start): looked at again at every link-up.
  const std::filesystem::path file = parts_.settings.UserSettingsFile();
  if (window == watched_window_ && file == watched_file_) return;
  watched_window_ = window;
  watched_file_ = file;
  settings_changes_.reset();
  if (!file.empty() && window != 0) {
    settings_changes_ = platform::ui::FileChanges::Watch(file, window, WM_KW_USER_SETTINGS_CHANGED);
  }
}

void CVeilpathDialog::Reload() { AttachToWindow(kPage, nullptr, (Options() & kDialogFrameless) == 0, this); }

void CVeilpathDialog::OnCancel() {
  parts_.words.MainWindowHandle.exchange(0);
  QvHtm_Frame::OnCancel();
}

void CVeilpathDialog::OnDocumentComplete(const Element& root) {
  // Every load of the page asks the service again.
  if (root && root == GetRootElement()) {
    platform::ui::PostMessage(GetSafeHwnd(), WM_KW_SERVICE_LINK, 0, parts_.words.ServiceLinkState.load());
  }
  QvHtm_Frame::OnDocumentComplete(root);
}

std::intptr_t CVeilpathDialog::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (message) {
    case WM_KW_SERVERS_CHANGED: RefreshLocationList(); return 0;
    case WM_KW_STATUS_RECORD:
      if (wparam != 0) OnStatusRecord(*reinterpret_cast<const ipc::ServiceStatusRecord*>(wparam));
      OfferTutorial();
      return 0;
    case WM_KW_ERROR_EVENT: SetErrorAttribute(static_cast<std::int32_t>(lparam)); return 0;
    case WM_KW_SERVICE_LINK:
      OnServiceLink(static_cast<std::int32_t>(lparam));
      OfferTutorial();
      return 0;
    // Connected, the label shows where the tunnel goes, whatever is preferred.
    case WM_KW_USER_SETTINGS_CHANGED:
      if (status_.State != client_vpn::StateConnected) ShowPreferredLocation();
      return 0;
    case WM_KW_UPDATE_PROGRESS:
      if (const Element progress = FindById("progress")) {
        progress.SetAttribute("value", std::to_string(lparam));
        Redraw();
      }
      return 0;
    case WM_KW_UPDATE_PHASE: UpdateStatusView(status_.State); return 0;
    case platform::ui::message::kKeyDown:
      // Escape leaves the settings pane as its Cancel does (a key the page left, or one it never had).
      if (wparam == platform::htmlkit::key::kEscape && settings_pane_) {
        CloseSettingsPane();
        return 1;
      }
      return QvHtm_Frame::WindowProc(message, wparam, lparam);
    case WM_KW_NETWORK_CHANGED:
      if (status_.State == client_vpn::StateReady) {
        RefreshBanner();
        // A page the user is working in (the settings pane, an open menu) is
        // not loaded again: that would throw away what was chosen in it.
        if (!settings_pane_ && GetDocument().Popups().empty()) Reload();
      }
      return 0;
    default: return QvHtm_Frame::WindowProc(message, wparam, lparam);
  }
}

bool CVeilpathDialog::OnQvCommand(QvHtm_Command& command) {
  const auto verb = command.Verb();
  if (!verb) return QvHtm_Frame::OnQvCommand(command);
  if (*verb == L"start") {
    OnConnectButton();
  } else if (*verb == L"start_location") {
    OnStartLocation(command.source);
  } else if (*verb == L"stop") {
    if (parts_.words.ServiceLinkState.load() == kLinked) {
      status_.State = client_vpn::StateDisconnecting;
      UpdateStatusView(client_vpn::StateDisconnecting);
      parts_.link.SvcDisconnectFromServer();
    }
  } else if (*verb == L"dropdown") {
    ShowLocationPopup();
  } else if (*verb == L"settings_button") {
    OpenSettingsPane();
  } else if (*verb == L"close_pane") {
    CloseSettingsPane();
  } else if (*verb == L"save_settings") {
    SaveSettings();
  } else {
    return QvHtm_Frame::OnQvCommand(command);
  }
  return true;
}

bool CVeilpathDialog::CallScriptMethod(platform::htmlkit::ScriptCall& call) {
  if (call.name == "GetBannerUrl") {
    // Whatever was built: empty when not linked.
    std::wstring url;
    if (parts_.banner_url) parts_.banner_url(url);
    call.result = platform::htmlkit::Value(platform::os::Utf8FromWide(url));
    return true;
  }
  return QvHtm_Frame::CallScriptMethod(call);
}

void CVeilpathDialog::OnConnectButton() {
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  if (parts_.words.ServiceLinkState.load() != kLinked || parts_.link.SvcGetServiceStatus(status) != 0) {
    WinApp* app = WinApp::Current();
    if (app != nullptr && app->MainWindow() == this) ShowMainWindow();
    return;
  }
  QvHtm_Command(L"start_veil_path").Execute(GetHwnd());
}

void CVeilpathDialog::RefreshBanner() {
  std::wstring url;
  const Element banner = FindById("banner");
  if (!parts_.banner_url || parts_.banner_url(url) != 0 || !banner) return;
  const std::string address = platform::os::Utf8FromWide(url);
  // The messaging host is asked once for an address: the banner it sent, or
  // the answer still on its way, stands until the address changes.
  const platform::htmlkit::Document* shown = banner.FrameDocument();
  if (banner.AttributeOr("src") == address &&
      ((shown != nullptr && shown->Origin().url == address) || GetDocument().IsRequestOpen(address))) {
    return;
  }
  banner.SetAttribute("src", address);
  GetDocument().RequestData(banner, address, platform::htmlkit::DataKind::kHtml);
}

void CVeilpathDialog::OnDocumentLoaded(const Element& root) {
  QvHtm_Frame::OnDocumentLoaded(root);
  const Element banner = FindById("banner");
  const platform::htmlkit::Document* shown = banner ? banner.FrameDocument() : nullptr;
  if (shown == nullptr || shown->Root() != root || banner.HasAttribute("downloaded")) return;
  // The banner shows below the page once it came: the window grows to take it in.
  banner.SetAttribute("downloaded", "");
  FitHeight();
}

void CVeilpathDialog::OnServiceLink(std::int32_t link) {
  if (link == kLinked) WatchUserSettings();
  if (link == kLinked && !RefreshFromService() && service_gone_) UpdateStatusView(status_.State);
  if (link == kServiceGone) {
    // What the service's state was is not known any more.
    service_gone_ = true;
    status_.State = client_vpn::StateError;
    status_.Error = client_vpn::ErrorInternalError;
    UpdateStatusView(client_vpn::StateError);
  }
  if (settings_pane_) EnablePaneControls();
}

bool CVeilpathDialog::RefreshFromService() {
  if (parts_.words.ServiceLinkState.load() != kLinked ||
      parts_.link.SvcGetServiceStatus(status_) == ServiceUnreachable) {
    return false;
  }
  service_gone_ = false;
  RefreshLocationList();
  UpdateStatusView(status_.State);
  return true;
}

void CVeilpathDialog::OfferTutorial() {
  if (tutorial_offered_ || service_gone_ || parts_.words.ServiceLinkState.load() != kLinked ||
      status_.State == client_vpn::StateInitializing || status_.State == client_vpn::StateError) {
    return;
  }
  tutorial_offered_ = true;
  if (parts_.show_tutorial) parts_.show_tutorial();
}
