#pragma once

#include "platform/ui/messages.h"
#include "platform/ui/screen.h"

#include <string>
#include <vector>

// What the browser window host hands the browser client to make a browser.
struct BrowserCreateRecord {
  platform::ui::WindowHandle parent = 0;
  platform::ui::Rect rect;  // in the parent's client area
  std::string initial_url;  // may be empty
  std::string offline_page;
  std::vector<std::string> js_functions;
};
