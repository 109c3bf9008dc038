#pragma once

#include <cstdint>
#include <string>

// Posted by a browser window host to its page's window when a page has
// loaded (WM_APP + 0x2711); wParam: a copy of the host's parameters, owned by
// the post.
inline constexpr std::uint32_t WM_BROWSER_PAGE_LOADED = 0x8000 + 0x2711;

// What a page's "Chromium" widget asks of the embedded browser window made
// for it: the page to show and the texts the browser window host uses.
struct BrowserWindowParams {
  std::wstring url;
  std::string className;  // UTF-8
  std::string id;
  std::string loading;
  std::string offline;
  std::string content;        // without the backticks that may enclose it in the page
  std::uintptr_t parent = 0;  // the window of the page (a platform::ui::WindowHandle)
};
