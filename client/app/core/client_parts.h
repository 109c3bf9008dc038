#pragma once

#include "client/app/link/service_control.h"
#include "client/app/link/service_link.h"
#include "client/app/settings/client_deployment.h"
#include "client/app/system/network_change_watcher.h"
#include "client/app/system/program_starter.h"
#include "client/ui_lib/htm_layout_cookie_manager.h"
#include "client/ui_lib/screen_reader.h"
#include "kzr/settings/property.h"
#include "platform/browser/browser_engine.h"
#include "platform/os/clock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the client program is made of where tests and measurements put
// something else in: each empty member takes the program's own.
struct ClientParts {
  // The program's arguments after its name.
  std::vector<std::wstring> arguments;
  // The clock of the background tasks, the element timers and the toasters.
  platform::os::Clock* clock = nullptr;
  // Opens the X display at construction; without one the process ends (666).
  bool require_display = true;
  // The user's client folder ("<root>/run/user/<uid>/veilpath").
  std::filesystem::path user_folder;
  // The session's id (CallerSessionId).
  std::optional<std::uint32_t> session_id;
  // The service's session (its checked endpoint in the run folder) and run state.
  SessionOpener open_session;
  ServiceControlOpener open_service_control;
  // The kernel's address changes the main window follows (this network
  // namespace's): AddressChanges::Open.
  AddressChangesOpener open_address_changes;
  // The machine's settings store.
  std::optional<kzr::settings::RegistryProperties> properties;
  // The embedded browser's engine; WebKitGTK's when empty.
  std::unique_ptr<platform::browser::BrowserEngine> browser_engine;
  // Process-wide handlers a test process keeps its own of.
  bool install_crash_handler = true;
  bool take_end_session_signals = true;
  // One line about what the client could not do; the standard error stream.
  std::function<void(const std::wstring& line)> report;
  // Where the update host, the analytics collector and the messaging host
  // are: the program folder's deployment file.
  std::optional<ClientDeployment> deployment;
  // The key downloads are checked with: the program folder's.
  std::filesystem::path public_key_file;
  // The downloaded signed configuration: SignedConfigFile().
  std::filesystem::path signed_config_file;
  // Starts the crash-report uploader and the setup: StartProgram.
  ProgramStarter start_program;
  // The cookie store of the kit's pages: HtmLayoutCookieManager::Instance().
  kzr::ui_lib::HtmLayoutCookieManager* cookie_store = nullptr;
  // Where screen-reader detection looks: the user's session bus and /proc.
  std::optional<ScreenReaderSources> screen_reader;
  // Runs a modal remote-content dialog for a URL (with the 30 s close when
  // asked): RunRemoteContentDialog.
  std::function<void(const std::wstring& url, bool auto_close)> show_remote_dialog;
};
