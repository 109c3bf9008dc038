#include "client/ui_lib/htm_layout_cookie_manager.h"

#include "client/browser/client_limits.h"
#include "client/browser/ui_app.h"
#include "client/ui_lib/htm_layout_cookie_archive.h"
#include "platform/os/clock.h"
#include "platform/os/utf8.h"
#include "platform/registry/safe_file.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <locale>

namespace kzr::ui_lib {
namespace {

constexpr std::wstring_view kHeaderStart = L"Cookie: ";

bool HasControlCharacter(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

HtmLayoutCookieManager& HtmLayoutCookieManager::Instance() {
  static HtmLayoutCookieManager manager;
  return manager;
}

HtmLayoutCookieManager::HtmLayoutCookieManager() : HtmLayoutCookieManager(Options{}) {}

HtmLayoutCookieManager::HtmLayoutCookieManager(Options options)
    : clock_(options.clock != nullptr ? options.clock : &platform::os::RealClock::Instance()),
      app_data_folder_(options.app_data_folder ? std::move(options.app_data_folder) : UserApplicationDataFolder) {}

bool HtmLayoutCookieManager::Init(CookieHookSite* site, const std::wstring& file_path) {
  if (site == nullptr) return false;
  file_path_ = file_path;
  site->SetBuildCookieCallback(
      [this](const std::wstring& path, wchar_t* buffer, std::int32_t size) { return BuildCookie(path, buffer, size); });
  site->SetStoreCookieCallback([this](const std::wstring& name, const std::wstring& content, const std::wstring& path,
                                      std::int64_t expiration) { StoreCookie(name, content, path, expiration); });
  enabled_ = true;
  return true;
}

bool HtmLayoutCookieManager::IsStorable(const HtmlCookie& cookie) {
  return !HasControlCharacter(cookie.name) && !HasControlCharacter(cookie.content) &&
         !HasControlCharacter(cookie.path) && cookie.name.find(L';') == std::wstring::npos &&
         cookie.content.find(L';') == std::wstring::npos;
}

void HtmLayoutCookieManager::StoreCookie(const std::wstring& name, const std::wstring& content,
                                         const std::wstring& path, std::int64_t expiration) {
  if (!enabled_) return;
  HtmlCookie cookie{name, content, path, expiration};
  if (!IsStorable(cookie)) return;
  const std::lock_guard lock(lock_);
  cookies_[path][name] = std::move(cookie);
}

std::int32_t HtmLayoutCookieManager::BuildCookie(const std::wstring& path, wchar_t* buffer, std::int32_t size) {
  if (!enabled_) return 0;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_->WallTime().time_since_epoch()).count();
  std::wstring text(kHeaderStart);
  {
    const std::lock_guard lock(lock_);
    const auto found = cookies_.find(path);
    if (found == cookies_.end()) return 0;
    for (const auto& [name, cookie] : found->second) {
      if (cookie.expiration <= now) continue;  // expired ones stay in the store
      text += cookie.name + L"=" + cookie.content + L"; ";
    }
  }
  const std::size_t answer = text.size() + 1;
  if (buffer != nullptr && size > 0 && static_cast<std::size_t>(size) >= answer) {
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
  }
  return static_cast<std::int32_t>(answer);
}

std::filesystem::path HtmLayoutCookieManager::AppDataFolder() const { return app_data_folder_(); }

std::filesystem::path HtmLayoutCookieManager::FileName() const {
  const std::filesystem::path folder = AppDataFolder();
  if (folder.empty()) return {};
  return folder / platform::os::Utf8FromWide(file_path_);
}

bool HtmLayoutCookieManager::ReadWholeFile(const std::filesystem::path& file, std::wstring& text) {
  std::wifstream stream;
  try {
    // The C locale stops at the first byte that is not ASCII.
    stream.imbue(std::locale("C.UTF-8"));
  } catch (const std::exception&) {
    return false;
  }
  stream.open(file);
  if (!stream.is_open()) return false;
  wchar_t chunk[4096];
  while (text.size() < client_limits::kMaxCookieFileCharacters) {
    const std::size_t wanted = std::min(std::size(chunk), client_limits::kMaxCookieFileCharacters - text.size());
    stream.read(chunk, static_cast<std::streamsize>(wanted));
    const auto got = stream.gcount();
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

bool HtmLayoutCookieManager::Load() {
  if (!enabled_) return false;
  const std::filesystem::path file = FileName();
  if (file.empty()) return false;
  std::wstring text;
  if (!ReadWholeFile(file, text) || text.empty()) return true;
  CookieMap cookies = ReadCookieArchive(text);
  for (auto path = cookies.begin(); path != cookies.end();) {
    std::erase_if(path->second, [](const auto& entry) { return !IsStorable(entry.second); });
    path = path->second.empty() ? cookies.erase(path) : std::next(path);
  }
  const std::lock_guard lock(lock_);
  cookies_ = std::move(cookies);
  return true;
}

bool HtmLayoutCookieManager::Save() {
  if (!enabled_) return false;
  const CookieMap copy = Cookies();
  const std::filesystem::path file = FileName();
  if (file.empty()) return false;
  const auto text = WriteCookieArchive(copy);
  if (!text) return false;
  platform::os::UniqueFd folder;
  if (platform::registry::OpenFolder(file.parent_path(), folder)) return false;
  platform::registry::LockedFile held;
  if (platform::registry::LockedFile::Lock(folder.get(), file.filename().string(), true, 0600, held)) return false;
  // An older file's wider mode is not carried over.
  if (held.SetMode(0600)) return false;
  return !held.Replace(platform::os::Utf8FromWide(*text));
}

HtmLayoutCookieManager::CookieMap HtmLayoutCookieManager::Cookies() const {
  const std::lock_guard lock(lock_);
  return cookies_;
}

}  // namespace kzr::ui_lib
