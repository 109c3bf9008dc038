/*
 * Reads go straight to the stores, while writes are handed to the service. Registry properties
 * give the folders and the build text, and the data folder gives the path of the user's file,
 * which is read afresh for each query. The first-run stamp, the desktop shortcut and the kept
 * language are built on these reads and writes, with ServiceUnreachable as the sign that nothing
 * was stored. The build kind is shared between threads through an atomic, the kept language under
 * a mutex.
 */
#include "client/app/settings/client_settings.h"

#include "client/app/settings/oem_build_kind.h"
#include "client/ui_lib/ui_language.h"
#include "kzr/base/win32_error.h"
#include "platform/os/locale_names.h"
#include "platform/os/utf8.h"

#include <chrono>
#include <utility>

namespace {

constexpr wchar_t kDataFolder[] = L"registry://LocalMachine/Veilpath/DataFolder";
constexpr wchar_t kProgramFolder[] = L"registry://LocalMachine/Veilpath/ProgramFolder";
constexpr wchar_t kSpecBuild[] = L"registry://LocalMachine/Veilpath/SpecBuild";

}  // namespace

ClientSettings::ClientSettings(ClientWords& words, ServiceLink& link, platform::os::Clock& clock,
                               kzr::settings::RegistryProperties properties)
    : words_(words), link_(link), clock_(clock), properties_(std::move(properties)) {}

std::wstring ClientSettings::GetClientFolder(std::wstring_view name) const {
  std::wstring folder;
  properties_.Get(name == L"DataFolder" ? kDataFolder : kProgramFolder, folder);
  // The slash lets a caller append a file name directly: "/var/x" becomes "/var/x/". An empty
  // folder stays empty, because a lone "/" would name the root.
  if (!folder.empty() && !folder.ends_with(L'/')) folder += L'/';
  return folder;
}

std::filesystem::path ClientSettings::UserSettingsFile() const {
  const std::wstring folder = GetClientFolder(L"DataFolder");
  // Without this test the result would be the bare name "veilpath.ini", which is looked up in the
  // current working directory.
  if (folder.empty()) return {};
  return std::filesystem::path(folder + L"veilpath.ini");
}

std::uint32_t ClientSettings::ReadUserSetting(std::wstring_view section, std::wstring_view key, std::wstring& out,
                                              std::wstring_view fallback) const {
  // The file is written by the service, not by this object, so cached properties are dropped
  // before the read; otherwise it could answer with text from before the latest write.
  kzr::settings::FlushPropertyCache();
  const std::filesystem::path file = UserSettingsFile();
  if (file.empty()) {
    // No data folder: nothing to read, and no relative path to fall back on.
    out = fallback;
    return kzr::win32::kPathNotFound;
  }
  return kzr::settings::GetPropertyFromCustomFile(file.wstring(), section, key, fallback, out);
}

std::wstring ClientSettings::ReadUserSetting(std::wstring_view section, std::wstring_view key,
                                             std::wstring_view fallback) const {
  std::wstring value;
  // The status is dropped, so this form does not tell a missing data folder from a missing key:
  // both give the fallback.
  ReadUserSetting(section, key, value, fallback);
  return value;
}

std::uint32_t ClientSettings::WriteUserSetting(std::wstring_view section, std::wstring_view key,
                                               std::wstring_view value) {
  // The link state word and the session are separate facts, and a write is tried when both hold.
  // Callers take ServiceUnreachable to mean that the value can be kept and written later.
  if (words_.ServiceLinkState.load() != kLinked || !link_.HasSession()) return ServiceUnreachable;
  return link_.SvcWriteUserSetting(section, key, value);
}

std::wstring ClientSettings::ReadSpecBuild() const {
  std::wstring spec_build;
  properties_.Get(kSpecBuild, spec_build);
  return spec_build;
}

std::uint32_t ClientSettings::OemBuildKind() {
  // 0 can mark "not computed yet" because OemBuildKindOf returns 3 to 9. Two threads may both find
  // 0 and compute, but they store the same number, so no lock is needed.
  if (const std::uint32_t known = oem_build_kind_.load(); known != 0) return known;
  const std::uint32_t kind = OemBuildKindOf(ReadSpecBuild());
  oem_build_kind_ = kind;
  return kind;
}

std::wstring ClientSettings::LanguageCode(std::uint16_t language, bool language_form) {
  if (language == 0) language = UiLanguage;
  // Chinese ids are told apart by script before the ISO lookup, since ISO 639 has the one name
  // "zh" for both: 1028, 3076 and 5124 (Taiwan, Hong Kong, Macao) are traditional and give "tw".
  // The country form skips this step and goes straight to the ISO 3166 name.
  if (language_form && (language == 1028 || language == 3076 || language == 5124)) return L"tw";
  if (language_form && (language == 2052 || language == 4100)) return L"zh";
  const std::string name =
      language_form ? platform::os::Iso639LanguageName(language) : platform::os::Iso3166CountryName(language);
  return name.empty() ? L"en" : platform::os::WideFromUtf8(name);
}

void ClientSettings::StampFirstRun() {
  const std::uint32_t kind = OemBuildKind();
  if (kind != 4 && kind != 6) return;
  // A stamp already in the file ends the call, so later starts keep the first time. If the write
  // below does not succeed, the key stays empty and the next call tries again with its own time.
  if (!ReadUserSetting(L"Veilpath", L"FirstRunTimestamp").empty()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_.WallTime().time_since_epoch()).count();
  WriteUserSetting(L"Veilpath", L"FirstRunTimestamp", std::to_wstring(seconds));
}

std::uint32_t ClientSettings::SetDesktopShortcut(bool create) {
  // The service is asked for the shortcut first, so an unreachable service leaves the setting as
  // it was. Any other answer goes on to record the choice that was asked for.
  if (link_.SvcSetDesktopShortcut(create) == ServiceUnreachable) return ServiceUnreachable;
  WriteUserSetting(L"Settings", L"DesktopShortcut", create ? L"1" : L"0");
  return 0;
}

std::uint32_t ClientSettings::CreateDesktopShortcut() { return SetDesktopShortcut(true); }

std::uint32_t ClientSettings::RemoveDesktopShortcut() { return SetDesktopShortcut(false); }

void ClientSettings::KeepUnsavedLanguage(std::wstring language) {
  const std::lock_guard lock(unsaved_mutex_);
  unsaved_language_ = std::move(language);
}

void ClientSettings::WriteUnsavedLanguage() {
  // The lock is held across the read, the write and the reset, so a language kept by another
  // thread meanwhile waits its turn and is not wiped unwritten.
  const std::lock_guard lock(unsaved_mutex_);
  if (!unsaved_language_) return;
  // The kept language is dropped when the file already has one, or when the write gave any answer
  // but ServiceUnreachable. After that status it stays for the next call.
  if (!ReadUserSetting(L"Settings", L"Language").empty() ||
      WriteUserSetting(L"Settings", L"Language", *unsaved_language_) != ServiceUnreachable) {
    unsaved_language_.reset();
  }
}
