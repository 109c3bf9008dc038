#pragma once

#include "client/app/link/service_link.h"
#include "client/app/shared/client_words.h"
#include "kzr/settings/property.h"
#include "platform/os/clock.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The settings stores as the client sees them and the small services around
// them. The client reads the machine's registry store and "veilpath.ini" of the
// data folder; it writes nothing itself: every write goes through the service,
// and fails quietly with ServiceUnreachable while it is not linked. Any thread.

class ClientSettings {
 public:
  ClientSettings(ClientWords& words, ServiceLink& link, platform::os::Clock& clock,
                 kzr::settings::RegistryProperties properties = {});

  // The registry property DataFolder for "DataFolder", else ProgramFolder,
  // with a trailing '/' when not empty.
  [[nodiscard]] std::wstring GetClientFolder(std::wstring_view name) const;
  // The user's "veilpath.ini" in the data folder; empty without a data folder.
  [[nodiscard]] std::filesystem::path UserSettingsFile() const;
  // [section] key of "veilpath.ini" in the data folder; the fallback when it
  // is missing. Without a data folder: the fallback and 3.
  std::uint32_t ReadUserSetting(std::wstring_view section, std::wstring_view key, std::wstring& out,
                                std::wstring_view fallback) const;
  [[nodiscard]] std::wstring ReadUserSetting(std::wstring_view section, std::wstring_view key,
                                             std::wstring_view fallback = {}) const;
  // Through the service; ServiceUnreachable unless linked with a session.
  std::uint32_t WriteUserSetting(std::wstring_view section, std::wstring_view key, std::wstring_view value);

  [[nodiscard]] std::wstring ReadSpecBuild() const;
  // Computed once (every computation gives the same value).
  std::uint32_t OemBuildKind();
  // The ISO 639 name (language form) or ISO 3166 name (country form) of a
  // language id, 0 meaning the UI language; "en" when there is none.
  [[nodiscard]] static std::wstring LanguageCode(std::uint16_t language, bool language_form);

  // On OEM kinds 4 and 6, [Veilpath] FirstRunTimestamp once: the current
  // time in seconds since 1970.
  void StampFirstRun();
  // SvcSetDesktopShortcut, then [Settings] DesktopShortcut; 0 unless the
  // service could not be reached.
  std::uint32_t CreateDesktopShortcut();
  std::uint32_t RemoveDesktopShortcut();

  // A language chosen before it could be stored, written at the first link-up
  // unless the user's file has one by then.
  void KeepUnsavedLanguage(std::wstring language);
  void WriteUnsavedLanguage();

  [[nodiscard]] const kzr::settings::RegistryProperties& Properties() const { return properties_; }
  ServiceLink& Link() { return link_; }

 private:
  std::uint32_t SetDesktopShortcut(bool create);

  ClientWords& words_;
  ServiceLink& link_;
  platform::os::Clock& clock_;
  const kzr::settings::RegistryProperties properties_;
  std::atomic<std::uint32_t> oem_build_kind_{0};
  std::mutex unsaved_mutex_;
  std::optional<std::wstring> unsaved_language_;  // guarded by unsaved_mutex_
};
