#pragma once

#include "client/browser/resource_module.h"

#include <string>
#include <string_view>

namespace kzr::common_ui {

// "IDR_HTM_" and the path with '-', '.', '/' and '\' as '_' and every other
// character upper-cased: "images/bg_paris.jpg" gives
// "IDR_HTM_IMAGES_BG_PARIS_JPG".
std::wstring MakeResourceName(std::wstring_view path);

// By the end of the path, case-sensitive: ".css", ".htm", ".html" and ".js"
// RT_HTML; ".cur" RT_CURSOR; anything else "HTML_IMG".
ResourceType GetResourceType(std::wstring_view path);

}  // namespace kzr::common_ui
