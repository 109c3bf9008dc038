#pragma once

#include "client/app/remote/remote_content_url.h"
#include "client/app/settings/client_settings.h"
#include "client/app/toasters/kw_toaster_manager.h"
#include "client/app/toasters/signed_config.h"
#include "client/app/toasters/toaster_decisions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class QvApp;

// The client's toasters: its toaster manager, paced by the signed
// configuration's interval, the user's idle time and the last toaster's
// close; and what the tray's toaster decisions read of the client (the
// user's settings, the fragment pool, full-screen detection). GTK thread only.
class ClientToasters final : public ToasterServices {
 public:
  using ErrorEventSender = std::function<void(std::int32_t error)>;
  using DialogShower = std::function<void(const std::wstring& url, bool auto_close)>;
  // `user_config` is the user's checked copy of the signed configuration
  // (the one the update worker downloads).
  ClientToasters(QvApp& app, ClientSettings& settings, RemoteContentRequests& remote, platform::os::Clock& clock,
                 const std::filesystem::path& user_config, ErrorEventSender send_error_event, DialogShower show_dialog);

  std::wstring ReadUserSetting(const std::wstring& section, const std::wstring& key,
                               const std::wstring& fallback) override;
  void WriteUserSetting(const std::wstring& section, const std::wstring& key, const std::wstring& value) override;
  std::uint32_t OemBuildKind() override;
  bool GetHtmlFragment(const std::wstring& id, std::wstring& text) override;
  bool FullScreenWindowInFront() override;
  KWToasterManager& ToasterManager() override { return manager_; }
  void SendAnalyticsErrorEvent(std::int32_t error) override;
  // The offer event's flag is kept for later offer queries too.
  std::wstring OfferQuery(bool offer) override;
  std::optional<std::wstring> BuildRemoteContentUrl(const std::wstring& extra_query,
                                                    std::int32_t element_code) override;
  void ShowRemoteContentDialog(const std::wstring& url, bool auto_close) override;

  std::int64_t PopupInterval() const;

 private:
  QvApp& app_;
  ClientSettings& settings_;
  RemoteContentRequests& remote_;
  SignedConfig config_;
  ErrorEventSender send_error_event_;
  DialogShower show_dialog_;
  KWToasterManager manager_;
};
