/*
 * Answers the engine's questions about folders, version, language, partner build and referral key.
 * Most answers come from the product key's properties; the language is first looked for in the
 * user's ini file, and the referral key is in the machine's store. The referral key methods first
 * ask for the build kind, which is worked out once and then kept in an atomic field.
 */
#include "service/host/environment/standalone_vpn.h"

#include "kzr/base/win32_error.h"
#include "platform/os/locale_names.h"
#include "service/engine/common/registry_helpers.h"
#include "service/engine/common/text_conversion.h"
#include "service/host/environment/oem_build_kind.h"

#include <utility>

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;

constexpr std::int64_t kDefaultLanguage = 1033;
constexpr std::int64_t kTraditionalChinese = 1028;
constexpr wchar_t kRefKeyValue[] = L"RefKey";

}  // namespace

IStandaloneVpn::IStandaloneVpn(EnvironmentSources sources) : sources_(std::move(sources)) {}

std::uint32_t IStandaloneVpn::GetFolder(const std::wstring& name, std::wstring& path) {
  path.clear();
  std::wstring folder;
  Properties().Get(name == L"DataFolder" ? PropertyUri::kDataFolder : PropertyUri::kProgramFolder, folder);
  if (folder.empty()) return win32::kSuccess;
  if (folder.front() != L'/') return win32::kPathNotFound;
  // The path always ends in a slash, so a file name can be appended directly: "/opt/x" becomes
  // "/opt/x/".
  if (folder.back() != L'/') folder.push_back(L'/');
  path = std::move(folder);
  return win32::kSuccess;
}

ProductVersion IStandaloneVpn::GetProductVersion() {
  std::uint32_t build = 0;
  Properties().Get(PropertyUri::kVersionBuild, build);
  // Only the low 16 bits fit the field, so a build of 65537 would read as 1. A build that is not
  // set leaves 0.
  return {1, static_cast<std::uint16_t>(build & 0xFFFF)};
}

void IStandaloneVpn::GetBuildDescription(std::wstring& text) {
  const auto version = GetProductVersion();
  text = L" | KWS build: " + std::to_wstring(version.major) + L"." + std::to_wstring(version.build) + L" | ";
}

void IStandaloneVpn::GetUiLanguage(std::string& language) {
  std::int64_t lcid = 0;
  std::wstring ini;
  if (Paths().GetUserIniPath(ini) == win32::kSuccess) {
    kzr::settings::FlushPropertyCache();
    kzr::settings::GetPropertyFromCustomFile(ini, L"Settings", L"Language", 0, lcid);
  }
  // Zero means "not set" at each step: the ini file wins, then the product's own language, then
  // 1033.
  if (lcid == 0) Properties().Get(PropertyUri::kLangId, lcid);
  if (lcid == 0) lcid = kDefaultLanguage;
  // ISO 639 has one two-letter code for Chinese in either script, so this case is settled before
  // the look-up.
  if (lcid == kTraditionalChinese) {
    language = "tw";
    return;
  }
  language = platform::os::Iso639LanguageName(static_cast<std::uint32_t>(lcid));
  if (language.empty()) language = "en";
}

std::int32_t IStandaloneVpn::GetOemBuildKind() {
  // Every kind is 3 or more, so 0 can mean "not asked yet", and even "none" is kept. A build text
  // changed later is not noticed by this object.
  if (const auto known = oem_build_kind_.load(); known != 0) return known;
  std::wstring spec_build;
  Properties().Get(PropertyUri::kSpecBuild, spec_build);
  const auto kind = OemBuildKindOf(spec_build, kEnvironmentOemOrder);
  oem_build_kind_.store(kind);
  return kind;
}

void IStandaloneVpn::GetRefKey(std::string& key) {
  key.clear();
  // Other builds get an empty key without a read of the machine's store.
  if (GetOemBuildKind() != OemBuildKind::kTolu) return;
  std::wstring text;
  if (ReadHklmString(kServiceKey, kRefKeyValue, text, sources_.Machine)) key = to_narrow(text);
}

std::uint32_t IStandaloneVpn::ClearRefKey() {
  if (GetOemBuildKind() != OemBuildKind::kTolu) return 0;
  return DeleteRefKey(sources_.Machine) ? 1 : 0;
}

}  // namespace Veilpath
