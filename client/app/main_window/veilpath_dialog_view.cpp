/*
 * Turns the service's status record and location list into texts, attributes and element states on
 * the main window's page. A new record is stored in status_ first and the view is redrawn from it,
 * with location names looked up in locations_, which is refilled from the service. Choosing a
 * location writes the PreferredServer setting, and the label is then read back from that setting.
 * The settings pane belongs to the same page and is switched by a body attribute, so opening or
 * closing it also refits the window's height.
 */
#include "client/app/main_window/veilpath_dialog.h"
#include "client/app/settings/language_choice.h"
#include "client/app/shared/numbers.h"
#include "client/app/shared/vpn_codes.h"
#include "client/ui_lib/ui_language.h"
#include "platform/os/utf8.h"

namespace {

using platform::htmlkit::Element;
namespace state = platform::htmlkit::state;

// The body's status for a service state; none for a state it does not know.
const char* StatusOf(std::int32_t state, std::int32_t error) {
  switch (state) {
    case client_vpn::StateInitializing: return "initializing";
    case client_vpn::StateError:
      if (error == client_vpn::ErrorNoInternetConnection) return "no_internet";
      if (error == client_vpn::ErrorServiceUnavailableInClientLocation) return "service_unavailable";
      return "error";
    case client_vpn::StateReady: return "disconnected";
    case client_vpn::StateConnected: return "connected";
    case client_vpn::StateConnecting: return "connecting";
    case client_vpn::StateDisconnecting: return "disconnecting";
    case client_vpn::StateInstallingDriver: return "installing";
    // A null result makes UpdateStatusView leave the body's status as it was.
    default: return nullptr;
  }
}

// "Salt Lake City" -> "salt-lake-city": spaces as '-', ASCII lower case.
std::string LocationAttribute(const std::wstring& text) {
  std::wstring value = text;
  // Only A to Z are lowered, so "São Paulo" becomes "são-paulo" and an accented capital stays as
  // it is.
  for (wchar_t& c : value) {
    if (c == L' ') c = L'-';
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return platform::os::Utf8FromWide(value);
}

}  // namespace

const ipc::ServerWireRecord* CVeilpathDialog::FindLocation(std::int32_t server_id) const {
  // The result points into locations_ and holds only until the list is next refilled or cleared.
  for (const auto& location : locations_) {
    if (location.ServerId == server_id) return &location;
  }
  return nullptr;
}

void CVeilpathDialog::OnStatusRecord(const ipc::ServiceStatusRecord& record) {
  // The old record is kept for the comparisons, and the new one is stored before UpdateStatusView,
  // which takes the server and the error from status_ rather than from its argument.
  const ipc::ServiceStatusRecord old = status_;
  status_ = record;
  if (record.Error != old.Error || record.State != old.State ||
      record.CurrentServer.ServerId != old.CurrentServer.ServerId) {
    UpdateStatusView(record.State);
  }
  // Only a changed count reads the list again here. It comes after the view update, so a connected
  // name is looked up in the list as it stood before this record.
  if (record.ServerCount != old.ServerCount) RefreshLocationList();
}

void CVeilpathDialog::UpdateStatusView(std::int32_t state) {
  // When connected, the label names the server in use, not the preferred one. With server id 0, or
  // an id missing from locations_, the label keeps its text.
  if (state == client_vpn::StateConnected && status_.CurrentServer.ServerId != 0) {
    if (const auto* location = FindLocation(status_.CurrentServer.ServerId)) {
      SetLocationText(ipc::GetText(location->DisplayName));
    }
  } else if (state == client_vpn::StateConnecting || state == client_vpn::StateReady) {
    ShowPreferredLocation();
  }
  const Element body = Body();
  // The phase is loaded once, so both comparisons see the same value. A running update hides
  // everything else, and a service that is gone hides the last known state.
  const std::int32_t phase = parts_.words.UpdatePhase.load();
  const bool updating = phase == kUpdateDownloading || phase == kUpdateRunning;
  if (updating) {
    body.SetAttribute("status", "updating");
  } else if (service_gone_) {
    body.SetAttribute("status", "unreachable");
  } else if (const char* status = StatusOf(state, status_.Error)) {
    body.SetAttribute("status", status);
  }
  if (!updating && (state == client_vpn::StateReady || state == client_vpn::StateConnected)) RefreshBanner();
  if (const Element banner = FindById("banner")) {
    const bool enabled = !updating && (state == client_vpn::StateReady || state == client_vpn::StateConnected ||
                                       state > client_vpn::StateInstallingDriver);
    if (enabled) {
      // SetState takes the states to set first and those to clear second. The "disabled" attribute
      // is changed along with the state so that the two agree.
      banner.SetState(0, state::kDisabled);
      banner.RemoveAttribute("disabled");
    } else {
      banner.SetState(state::kDisabled, 0);
      banner.SetAttribute("disabled", "");
    }
  }
  Redraw();
}

void CVeilpathDialog::SetErrorAttribute(std::int32_t error) {
  switch (error) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
    case 12:
    case 13:
    case 14: Body().SetAttribute("error", "generic_error"); break;
    case client_vpn::ErrorServerFull: Body().SetAttribute("error", "server_full"); break;
    // A code not listed leaves the earlier error attribute in place and skips the redraw.
    default: return;
  }
  Redraw();
}

void CVeilpathDialog::RefreshLocationList() {
  if (parts_.words.ServiceLinkState.load() != kLinked) return;
  std::int32_t count = 0;
  if (parts_.link.SvcGetServerCount(count) == ServiceUnreachable || count <= 0) {
    locations_.clear();
    return;
  }
  // The service writes into these records, so the vector must have its full size before the call.
  locations_.assign(static_cast<std::size_t>(count), ipc::ZeroRecord<ipc::ServerWireRecord>());
  std::int32_t written = 0;
  // Only the records the service wrote are locations: zeroed ones would read
  // as the optimal location. A list that changed size meanwhile (122) or any
  // other refusal leaves none.
  if (parts_.link.SvcGetServerList(locations_, written) != 0 || written < 0) {
    locations_.clear();
    return;
  }
  // With a count of 5 and 3 written, 3 records stay. The minimum keeps a larger written number
  // from adding blank records at the end.
  locations_.resize(std::min(locations_.size(), static_cast<std::size_t>(written)));
  if (const Element popup = FindById("popup")) {
    for (const Element& item : popup.Children()) item.Remove();
    for (const auto& location : locations_) {
      // The service's texts go in as text, never as markup.
      const Element item =
          GetDocument().CreateElement("li", platform::os::Utf8FromWide(ipc::GetText(location.LocationText)));
      popup.Append(item);  // an element takes attributes once it is in the document
      item.SetAttribute("name", "start_location");
      // OnStartLocation reads this number back from the chosen item.
      item.SetAttribute("value", std::to_string(location.ServerId));
    }
  }
  // While connected, the label belongs to the server in use and must not be replaced by the
  // preference.
  if (status_.State != client_vpn::StateConnected) ShowPreferredLocation();
  Redraw();
}

void CVeilpathDialog::ShowPreferredLocation() {
  // A setting that does not start with a number counts as 0, which is looked up like any other id.
  // If the list has no such location, the label stays.
  const std::int32_t preferred =
      LeadingNumber(parts_.settings.ReadUserSetting(L"Veilpath", L"PreferredServer", L"0")).value_or(0);
  if (const auto* location = FindLocation(preferred)) SetLocationText(ipc::GetText(location->DisplayName));
}

void CVeilpathDialog::SetLocationText(const std::wstring& text) {
  if (const Element location = FindById("location")) {
    location.SetText(platform::os::Utf8FromWide(text));
    location.RemoveAttribute("IDS");
  }
  Body().SetAttribute("location", LocationAttribute(text));
  Redraw();
}

void CVeilpathDialog::OnStartLocation(const Element& source) {
  // The menu's items carry the service's numbers as the list was built.
  const std::int32_t server_id = LeadingNumber(platform::os::WideFromUtf8(source.AttributeOr("value"))).value_or(0);
  // The number the menu item stands for, as the start command stores it.
  parts_.settings.WriteUserSetting(L"Veilpath", L"PreferredServer", std::to_wstring(server_id));
  if (const Element popup = FindById("popup")) GetDocument().HidePopup(popup);
  // This reads the setting just written, so the write has to come first.
  ShowPreferredLocation();
}

void CVeilpathDialog::ShowLocationPopup() {
  const Element popup = FindById("popup");
  const Element anchor = FindById("anchor");
  if (popup && anchor) GetDocument().ShowPopup(popup, anchor, platform::htmlkit::kPopupBelowAnchor);
}

void CVeilpathDialog::OpenSettingsPane() {
  // A second call closes the pane again without saving its values.
  if (settings_pane_) {
    CloseSettingsPane();
    return;
  }
  settings_pane_ = true;
  Body().SetAttribute("pane", "settings");
  if (const Element shortcut_row = FindById("create_desktop_icon")) {
    if (parts_.settings.OemBuildKind() == 4) {
      shortcut_row.RemoveAttribute("hidden");
    } else {
      shortcut_row.SetAttribute("hidden", "");
    }
  }
  if (const Element info = FindById("info_icon")) info.RemoveAttribute("hidden");
  // This must follow the choice about the shortcut row above, because a row marked hidden is
  // skipped there.
  EnablePaneControls();
  FitHeight();
}

void CVeilpathDialog::EnablePaneControls() {
  // Both are checked because the link word may still say linked after the service was reported
  // gone.
  const bool linked = parts_.words.ServiceLinkState.load() == kLinked && !service_gone_;
  const auto enable = [](const Element& element, bool enabled) {
    if (element) element.SetState(enabled ? 0 : state::kDisabled, enabled ? state::kDisabled : 0);
  };
  if (const Element shortcut_row = FindById("create_desktop_icon");
      shortcut_row && !shortcut_row.HasAttribute("hidden")) {
    enable(shortcut_row, linked);
  }
  enable(FindById("save_settings"), linked);
  Redraw();
}

void CVeilpathDialog::CloseSettingsPane() {
  settings_pane_ = false;
  Body().RemoveAttribute("pane");
  // The focus leaves the hidden pane for the button that opens it again.
  const Element pane = FindById("settings_pane");
  // Climbs from the focused element through its parents. Focus outside the pane runs out of
  // parents and is left alone, as is any focus when the page has no pane.
  for (Element at = GetDocument().FocusElement(); pane && at; at = at.Parent()) {
    if (at == pane) {
      GetDocument().SetFocus(FindById("settings_button"), true);
      break;
    }
  }
  FitHeight();
}

void CVeilpathDialog::FitHeight() {
  Redraw();
  // The pane adds to the page below: the window keeps its width and place and
  // takes the page's new height.
  if (GetWindow() == nullptr || !GetWindow()->IsAlive()) return;
  // The page must take in the changed attributes before its new height is used for the window.
  GetDocument().Update();
  constexpr std::uint32_t kHeightOnly = 0x10;
  RestoreWindowPlacement(kHeightOnly);
}

void CVeilpathDialog::SaveSettings() {
  // The order matters: the pane's values are saved before the language is chosen from the
  // settings, and language_changed runs before the reload so that the page is built anew with its
  // texts already following the new language.
  if (const Element pane = FindById("settings_pane")) SaveRwValues(pane, 0);
  CloseSettingsPane();
  UiLanguage = ChooseUiLanguage(parts_.settings);
  if (parts_.language_changed) parts_.language_changed(UiLanguage);
  Reload();
}
