/*
 * Supplies the toaster manager with its pacing inputs and gives toasters one object through which
 * they reach settings, page fragments and remote content. The settings and fragment methods pass
 * the call straight on. The error-event sender and the dialog shower are optional, and an empty
 * one makes its method do nothing.
 */
#include "client/app/core/client_toasters.h"

#include "client/ui_lib/full_screen_window.h"
#include "client/ui_lib/qv_app.h"
#include "platform/ui/idle_time.h"

namespace {

SignedConfig::Files ConfigFiles(const std::wstring& data_folder, const std::filesystem::path& user_config) {
  auto files = SignedConfig::ClientFiles(data_folder);
  // Only the user's copy is replaced; the other files stay as ClientFiles derived them from the
  // data folder.
  files.user_copy = user_config;
  return files;
}

}  // namespace

// The manager's callbacks hold this object's address and a reference to the app, so the app has to
// outlive the manager and this object must not move. One callback reads config_, which has to be
// constructed before the manager asks for the interval.
ClientToasters::ClientToasters(QvApp& app, ClientSettings& settings, RemoteContentRequests& remote,
                               platform::os::Clock& clock, const std::filesystem::path& user_config,
                               ErrorEventSender send_error_event, DialogShower show_dialog)
    : app_(app),
      settings_(settings),
      remote_(remote),
      config_(ConfigFiles(settings.GetClientFolder(L"DataFolder"), user_config)),
      send_error_event_(std::move(send_error_event)),
      show_dialog_(std::move(show_dialog)),
      manager_(ToasterPacing{&clock, [] { return FindFullScreenWindow() != 0; }, [this] { return PopupInterval(); },
                             platform::ui::OpenIdleTimeSource(), [&app] { return app.LastPopupClosedTick(); }}) {}

std::wstring ClientToasters::ReadUserSetting(const std::wstring& section, const std::wstring& key,
                                             const std::wstring& fallback) {
  return settings_.ReadUserSetting(section, key, fallback);
}

void ClientToasters::WriteUserSetting(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  settings_.WriteUserSetting(section, key, value);
}

std::uint32_t ClientToasters::OemBuildKind() { return settings_.OemBuildKind(); }

bool ClientToasters::GetHtmlFragment(const std::wstring& id, std::wstring& text) {
  return app_.GetHtmlFragment(id, text);
}

bool ClientToasters::FullScreenWindowInFront() { return FindFullScreenWindow() != 0; }

void ClientToasters::SendAnalyticsErrorEvent(std::int32_t error) {
  if (send_error_event_) send_error_event_(error);
}

std::wstring ClientToasters::OfferQuery(bool offer) {
  // The flag has to be set first, since it isn't passed to BuildOfferQuery.
  remote_.SetOfferFlag(offer);
  return remote_.BuildOfferQuery();
}

std::optional<std::wstring> ClientToasters::BuildRemoteContentUrl(const std::wstring& extra_query,
                                                                  std::int32_t element_code) {
  std::wstring url;
  // A nonzero result is a failure, and anything already written to url is then dropped.
  if (remote_.BuildRemoteContentUrl(extra_query, url, element_code) != 0) return std::nullopt;
  return url;
}

void ClientToasters::ShowRemoteContentDialog(const std::wstring& url, bool auto_close) {
  if (show_dialog_) show_dialog_(url, auto_close);
}

std::int64_t ClientToasters::PopupInterval() const { return ReadPopupInterval(config_); }
