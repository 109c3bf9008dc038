#pragma once

#include "client/app/link/service_link.h"
#include "client/app/settings/client_settings.h"
#include "client/app/shared/client_words.h"
#include "client/ui_lib/qv_htm_frame.h"
#include "ipc/records.h"
#include "platform/ui/file_changes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the main window asks of the rest of the client.
struct MainWindowParts {
  ClientWords& words;
  ServiceLink& link;
  ClientSettings& settings;
  // After the settings pane changed the UI language (the fragment pool follows it).
  std::function<void(std::uint16_t language)> language_changed;
  // ShowTutorial with the opt-out check.
  std::function<void()> show_tutorial;
  // The banner's messaging URL (BuildRemoteContentUrl, code 0): its result.
  std::function<std::uint32_t(std::wstring& url)> banner_url;
};

// CVeilpathDialog, the client's main window: a modeless frameless frame on the
// page "IDR_HTM_DIALOG_VEILPATH" that shows the service's state through its
// body's attributes, keeps the last status record and the location list, and
// lets the user connect, disconnect, choose a location and change settings.
// It lives as long as the client; its window comes and goes. UI thread only.
class CVeilpathDialog final : public QvHtm_Frame {
 public:
  static constexpr std::uint32_t kOptions = 0x81;
  static constexpr wchar_t kPage[] = L"IDR_HTM_DIALOG_VEILPATH";

  explicit CVeilpathDialog(MainWindowParts parts);

  // Shows the window (made anew when it was closed), brings it to the front
  // and tells the other threads its handle.
  void ShowMainWindow();
  // Connect: through the application command "start_veil_path" when linked
  // and the service answers, else the window is shown.
  void OnConnectButton();

  // ---- the message map ----
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void OnCancel() override;
  bool OnQvCommand(QvHtm_Command& command) override;
  void OnDocumentComplete(const platform::htmlkit::Element& root) override;
  void OnDocumentLoaded(const platform::htmlkit::Element& root) override;
  bool CallScriptMethod(platform::htmlkit::ScriptCall& call) override;

  // ---- the operations (each is also reached through its message or command) ----
  void OnStatusRecord(const ipc::ServiceStatusRecord& record);
  void UpdateStatusView(std::int32_t state);
  void SetErrorAttribute(std::int32_t error);
  // Reads the status and the locations; false when the service did not answer.
  bool RefreshFromService();
  void RefreshLocationList();
  void RefreshBanner();
  void ShowPreferredLocation();
  void SetLocationText(const std::wstring& text);
  void OnStartLocation(const platform::htmlkit::Element& source);
  void ShowLocationPopup();
  void OpenSettingsPane();
  void CloseSettingsPane();
  void SaveSettings();

  [[nodiscard]] const ipc::ServiceStatusRecord& Status() const { return status_; }
  [[nodiscard]] const std::vector<ipc::ServerWireRecord>& Locations() const { return locations_; }
  [[nodiscard]] bool SettingsPaneOpen() const { return settings_pane_; }

 private:
  platform::htmlkit::Element Body() const;
  const ipc::ServerWireRecord* FindLocation(std::int32_t server_id) const;
  void Reload();
  void FitHeight();
  // WM_KW_SERVICE_LINK: linked, not linked yet, or the service gone.
  void OnServiceLink(std::int32_t link);
  // The pane's OK (and the shortcut row of OEM kind 4) follow the link.
  void EnablePaneControls();
  // ShowTutorial the first time the window knows a state the service works
  // in (neither initializing nor in error), whether it read it or the
  // service told it: once a process.
  void OfferTutorial();
  // The location label follows the user's file whoever writes it: a watch of
  // the file for the window now shown (made again when the window or the
  // file's place changed).
  void WatchUserSettings();

  MainWindowParts parts_;
  ipc::ServiceStatusRecord status_;
  std::vector<ipc::ServerWireRecord> locations_;
  bool settings_pane_ = false;
  // The service was reported gone and has not answered since: the page shows it unreachable.
  bool service_gone_ = false;
  bool tutorial_offered_ = false;
  std::unique_ptr<platform::ui::FileChanges> settings_changes_;
  platform::ui::WindowHandle watched_window_ = 0;
  std::filesystem::path watched_file_;
};
