/*
 * Keeps the cookies of the kit's pages in memory and carries them to and from a file. Init must
 * come first: it hooks StoreCookie and BuildCookie into the site, and until then these two, Load
 * and Save refuse to work. The hooks run on the kit's threads, so the map is touched only under
 * lock_, while file reading and writing happen outside it. Cookies from a page and from the file
 * pass the same IsStorable test and the same trimming. A Load that finds a file it must not touch
 * also blocks Save.
 */
#include "client/ui_lib/htm_layout_cookie_manager.h"

#include "client/browser/client_limits.h"
#include "client/browser/ui_app.h"
#include "client/ui_lib/cookie_keys.h"
#include "client/ui_lib/htm_layout_cookie_archive.h"
#include "client/ui_lib/htm_layout_cookie_bounds.h"
#include "client/ui_lib/qv_app.h"
#include "platform/os/clock.h"
#include "platform/os/utf8.h"
#include "platform/registry/safe_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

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

// A function-local static: C++ makes it once even when several threads arrive together.
HtmLayoutCookieManager& HtmLayoutCookieManager::Instance() {
  static HtmLayoutCookieManager manager;
  return manager;
}

HtmLayoutCookieManager::HtmLayoutCookieManager() : HtmLayoutCookieManager(Options{}) {}

// The clock is not owned and must outlive the store.
HtmLayoutCookieManager::HtmLayoutCookieManager(Options options)
    : clock_(options.clock != nullptr ? options.clock : &platform::os::RealClock::Instance()),
      app_data_folder_(options.app_data_folder ? std::move(options.app_data_folder) : UserApplicationDataFolder) {}

void HtmLayoutCookieManager::Report(const std::wstring& line) const {
  // The first outlet there is gets the line: the set callback, the running application, else
  // stderr.
  if (report_) {
    report_(line);
  } else if (QvApp* app = QvApp::Current()) {
    app->Report(line);
  } else {
    std::fprintf(stderr, "Veilpath: %s\n", platform::os::Utf8FromWide(line).c_str());
  }
}

bool HtmLayoutCookieManager::Init(CookieHookSite* site, const std::wstring& file_path) {
  if (site == nullptr) return false;
  file_path_ = file_path;
  // Both callables hold a bare `this`, so the store must outlive the site's use of them.
  site->SetBuildCookieCallback(
      [this](const std::wstring& path, wchar_t* buffer, std::int32_t size) { return BuildCookie(path, buffer, size); });
  site->SetStoreCookieCallback([this](const std::wstring& name, const std::wstring& content, const std::wstring& path,
                                      std::int64_t expiration) { StoreCookie(name, content, path, expiration); });
  // Switched on last: a hook called between the registrations and this line does nothing.
  enabled_ = true;
  return true;
}

// A ';' separates cookies in the header, so content "1; b=2" would read as a second cookie b.
bool HtmLayoutCookieManager::IsStorable(const HtmlCookie& cookie) {
  return !HasControlCharacter(cookie.name) && !HasControlCharacter(cookie.content) &&
         !HasControlCharacter(cookie.path) && cookie.name.find(L';') == std::wstring::npos &&
         cookie.content.find(L';') == std::wstring::npos && CookieBytes(cookie) <= client_limits::kMaxCookieBytes;
}

void HtmLayoutCookieManager::StoreCookie(const std::wstring& name, const std::wstring& content,
                                         const std::wstring& path, std::int64_t expiration) {
  if (!enabled_) return;
  HtmlCookie cookie{name, content, path, expiration};
  if (!IsStorable(cookie)) return;
  const std::lock_guard lock(lock_);
  // Set again with or without Secure, it is the same cookie.
  if (const auto twin = cookies_.find(TwinCookieKey(path)); twin != cookies_.end()) {
    // Only this name leaves the twin path; its other cookies stay. A path emptied by it goes too,
    // or BuildCookie would answer with a header start and no cookie.
    twin->second.erase(name);
    if (twin->second.empty()) cookies_.erase(twin);
  }
  // The cookie was built from copies, so path and name are still whole for the key below.
  cookies_[path][name] = std::move(cookie);
  const CookieKey newest(path, name);
  KeepWithinCookieBounds(cookies_, &newest);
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
      // A cookie expiring at this very second is already out: expiration 1000 is skipped when now
      // is 1000.
      if (cookie.expiration <= now) continue;  // expired ones stay in the store
      text += cookie.name + L"=" + cookie.content + L"; ";
    }
  }
  // For the single cookie a=1 the text is "Cookie: a=1; ", 13 characters, so the answer is 14. A
  // buffer of 13 stays untouched but 14 is still returned, so a caller can ask for the length
  // first. The store may change between two such calls, so the second answer must be checked
  // against the size again.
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
  // Without this the relative file path alone would be used, below the working directory.
  if (folder.empty()) return {};
  return folder / platform::os::Utf8FromWide(file_path_);
}

std::error_code HtmLayoutCookieManager::ReadCookieFile(const std::filesystem::path& file, std::wstring& text) {
  std::string bytes;
  if (const auto error = platform::registry::ReadWholeFile(file, client_limits::kMaxCookieFileBytes, bytes,
                                                           platform::registry::FileOwner::kUserOrRoot)) {
    return error;
  }
  // Cleared only after a successful read; on an error the caller's text stays as it was.
  text.clear();
  for (std::size_t at = 0; at < bytes.size();) {
    const auto decoded = platform::os::utf8::DecodeUtf8(bytes, at);
    if (decoded.length == 0) break;  // what follows a byte that is not UTF-8 is not read
    // One wide character for each code point: the two bytes of "é" become one.
    text.push_back(static_cast<wchar_t>(decoded.code_point));
    at += decoded.length;
  }
  return {};
}

bool HtmLayoutCookieManager::Load() {
  if (!enabled_) return false;
  const std::filesystem::path file = FileName();
  if (file.empty()) return false;
  // Each Load decides this anew.
  file_left_alone_ = false;
  std::wstring text;
  if (const auto error = ReadCookieFile(file, text)) {
    // Another user's file, a link, a FIFO or an oversized file planted there
    // is left as it is: neither read nor replaced, so nothing is saved this session.
    if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
      file_left_alone_ = true;
      Report(L"cookie file \"" + platform::os::WideFromUtf8(file.string()) + L"\" left alone: " +
             platform::os::WideFromUtf8(error.message()) + L"; cookies are not saved this session");
    }
    return true;
  }
  if (text.empty()) return true;
  CookieMap cookies = ReadCookieArchive(text);
  // The file may hold cookies StoreCookie would have refused, so they are tested again here, and
  // paths left empty are dropped.
  for (auto path = cookies.begin(); path != cookies.end();) {
    std::erase_if(path->second, [](const auto& entry) { return !IsStorable(entry.second); });
    path = path->second.empty() ? cookies.erase(path) : std::next(path);
  }
  // No cookie is newest here, so expiry alone ranks them. The work is done on the local map, and
  // the lock is held only for the exchange.
  KeepWithinCookieBounds(cookies);
  const std::lock_guard lock(lock_);
  cookies_ = std::move(cookies);
  return true;
}

bool HtmLayoutCookieManager::Save() {
  if (!enabled_ || file_left_alone_) return false;
  // Written from a copy, so the kit's threads do not wait on the disk.
  const CookieMap copy = Cookies();
  const std::filesystem::path file = FileName();
  if (file.empty()) return false;
  const auto text = WriteCookieArchive(copy);
  if (!text) return false;
  platform::os::UniqueFd folder;
  // An error code is true when it holds an error, so this leaves on failure.
  if (platform::registry::OpenFolder(file.parent_path(), folder)) return false;
  platform::registry::LockedFile held;
  if (const auto error = platform::registry::LockedFile::Lock(folder.get(), file.filename().string(), true, 0600, held,
                                                              platform::registry::FileOwner::kUserOrRoot)) {
    // Only a refused permission is reported; other failures to lock show only in the result.
    if (error == std::errc::permission_denied) {
      Report(L"cookie file \"" + platform::os::WideFromUtf8(file.string()) + L"\" left alone: not saved");
    }
    return false;
  }
  // An older file's wider mode is not carried over.
  if (held.SetMode(0600)) return false;
  return !held.Replace(platform::os::Utf8FromWide(*text));
}

HtmLayoutCookieManager::CookieMap HtmLayoutCookieManager::Cookies() const {
  const std::lock_guard lock(lock_);
  return cookies_;
}

}  // namespace kzr::ui_lib
