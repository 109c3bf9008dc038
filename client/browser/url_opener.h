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

// What an opener answers that cannot tell when its program ends: one that
// has ended.
std::shared_ptr<const OpenedUrl> EndedOpen();

// Opens a URL in the user's own programs (their browser for a web address).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // What was started (it is not waited for), or null when nothing was.
  virtual std::shared_ptr<const OpenedUrl> Start(const std::wstring& url) = 0;
  // True when something was started.
  bool Open(const std::wstring& url) { return Start(url) != nullptr; }
};

// xdg-open by its absolute path with the URL as its one argument (no shell).
std::shared_ptr<UrlOpener> XdgUrlOpener();
