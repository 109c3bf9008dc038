#pragma once

#include <memory>
#include <string>

// Opens a URL in the user's own programs (their browser for a web address).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when the opener was started; it is not waited for.
  virtual bool Open(const std::wstring& url) = 0;
};

// xdg-open by its absolute path with the URL as its one argument (no shell).
std::shared_ptr<UrlOpener> XdgUrlOpener();
