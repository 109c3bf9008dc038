#include "client/app/core/client_toasters.h"

#include "client/ui_lib/full_screen_window.h"
#include "client/ui_lib/qv_app.h"
#include "platform/ui/idle_time.h"

ClientToasters::ClientToasters(QvApp& app, ClientSettings& settings, platform::os::Clock& clock)
    : app_(app),
      settings_(settings),
      config_(SignedConfig::ClientFiles(settings.GetClientFolder(L"DataFolder"))),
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

std::int64_t ClientToasters::PopupInterval() const { return ReadPopupInterval(config_); }
