#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace platform::os {
class Clock;
}

namespace kzr::ui_lib {

// What offers the kit's two cookie hooks (the application for its windows'
// loaders). The kit calls the callables on its own threads.
class CookieHookSite {
 public:
  // (path, buffer or null, buffer size in characters) -> length with the terminating zero.
  using BuildCookieCallback = std::function<std::int32_t(const std::wstring& path, wchar_t* buffer, std::int32_t size)>;
  // (name, content, path, expiration in seconds since 1970).
  using StoreCookieCallback = std::function<void(const std::wstring& name, const std::wstring& content,
                                                 const std::wstring& path, std::int64_t expiration)>;

  virtual ~CookieHookSite() = default;
  virtual void SetBuildCookieCallback(BuildCookieCallback callback) = 0;
  virtual void SetStoreCookieCallback(StoreCookieCallback callback) = 0;
};

// The cookies of the kit's pages, kept in memory and persisted in one XML
// file below the user's application-data folder. The store is off until
// `Init` registers both hooks; then the hooks and `Load`/`Save` work.
class HtmLayoutCookieManager {
 public:
  struct HtmlCookie {
    std::wstring name;
    std::wstring content;
    std::wstring path;            // the kit's key: host and cookie path, "example.com/dir"
    std::int64_t expiration = 0;  // seconds since 1970-01-01 UTC

    bool operator==(const HtmlCookie&) const = default;
  };
  // path -> name -> cookie, both ordered by plain wide-string comparison.
  using CookieMap = std::map<std::wstring, std::map<std::wstring, HtmlCookie>>;

  struct Options {
    // The clock of expiry; the real one when null.
    platform::os::Clock* clock = nullptr;
    // The application-data folder the file path is below; the user's
    // configuration folder when empty.
    std::function<std::filesystem::path()> app_data_folder;
  };

  // The process's store, made on first use.
  static HtmLayoutCookieManager& Instance();

  HtmLayoutCookieManager();
  explicit HtmLayoutCookieManager(Options options);
  HtmLayoutCookieManager(const HtmLayoutCookieManager&) = delete;
  HtmLayoutCookieManager& operator=(const HtmLayoutCookieManager&) = delete;

  // Where a cookie file left alone is told of; the application's report
  // line unless set.
  void SetReport(std::function<void(const std::wstring& line)> report) { report_ = std::move(report); }

  // Without a site: false, nothing else. Otherwise keeps the file path
  // (relative to the application-data folder), registers the build hook and
  // then the store hook with the site, switches the store on: true.
  bool Init(CookieHookSite* site, const std::wstring& file_path);

  // Records (path, name), replacing an earlier record, also one of that name
  // under the path's key of the other kind (cookie_keys.h). A name or content
  // with a control character or ';', or a path with a control character,
  // would forge header lines or break the file: such a cookie is not stored,
  // nor one past client_limits::kMaxCookieBytes. Past the store's other
  // bounds (client_limits.h) the cookies closest to their expiry go, never
  // the one just stored.
  void StoreCookie(const std::wstring& name, const std::wstring& content, const std::wstring& path,
                   std::int64_t expiration);

  // "Cookie: " and "name=content; " for each unexpired cookie of exactly that
  // path, in name order. 0 for an unknown path (or store off), else the
  // length with the terminating zero; the text is copied only when the
  // buffer holds all of it.
  std::int32_t BuildCookie(const std::wstring& path, wchar_t* buffer, std::int32_t size);

  // Replaces the store with the file's cookies within the store's bounds
  // (every cookie read whole before the damage of a damaged file); a missing
  // or empty file leaves it as it is. A file that is not the user's own
  // regular file (a link, a FIFO, another user's) or that is larger than
  // client_limits::kMaxCookieFileBytes is left alone, with one report line:
  // the store then runs without saving for the rest of the process.
  // False when the store is off or there is no application-data folder.
  bool Load();
  // Writes every cookie (expired ones too) to a new 0600 file that replaces
  // the old one only once it is whole. False, touching nothing, after Load
  // left the file alone; a file that is not the user's own regular file is
  // left alone (false, with a report line).
  bool Save();

  // The file's text as UTF-8, up to a byte that is not UTF-8, when it is the
  // user's own regular file within the size bound; else why not.
  static std::error_code ReadCookieFile(const std::filesystem::path& file, std::wstring& text);

  // Whether a cookie may be kept (see StoreCookie).
  static bool IsStorable(const HtmlCookie& cookie);

  bool Enabled() const noexcept { return enabled_.load(); }
  CookieMap Cookies() const;
  // The application-data folder; empty when there is none.
  std::filesystem::path AppDataFolder() const;

 private:
  std::filesystem::path FileName() const;
  void Report(const std::wstring& line) const;

  platform::os::Clock* clock_;
  std::function<std::filesystem::path()> app_data_folder_;
  std::function<void(const std::wstring& line)> report_;
  std::atomic<bool> enabled_{false};
  bool file_left_alone_ = false;  // Load and Save run on the main thread
  std::wstring file_path_;        // set by Init on the main thread before the hooks run
  mutable std::mutex lock_;
  CookieMap cookies_;  // guarded by lock_
};

}  // namespace kzr::ui_lib
