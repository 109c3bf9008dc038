#pragma once

#include <memory>
#include <string>

// What an opener started for one URL.
class OpenedUrl {
 public:
  virtual ~OpenedUrl() = default;
  // True until the program it started has ended.
  virtual bool Running() const = 0;
};

// Opens a URL in the user's own programs (their browser for a web address).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when the opener was started; it is not waited for.
  virtual bool Open(const std::wstring& url) = 0;
  // As Open, for callers that open one URL at a time: what was started, or
  // null when nothing was. An opener that cannot tell when its program ends
  // answers one that has ended.
  virtual std::shared_ptr<const OpenedUrl> Start(const std::wstring& url);
};

// xdg-open by its absolute path with the URL as its one argument (no shell).
std::shared_ptr<UrlOpener> XdgUrlOpener();
