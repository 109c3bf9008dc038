/*
 * Derives resource names and types from paths for both the table generator and the loader, so a
 * change here alters both sides of the lookup.
 */
#include "client/browser/resource_name.h"

#include "client/browser/wide_case.h"

namespace kzr::common_ui {

std::wstring MakeResourceName(std::wstring_view path) {
  std::wstring name = L"IDR_HTM_";
  name.reserve(name.size() + path.size());
  for (const wchar_t c : path) {
    // Different paths can meet: "a-b.js" and "a/b.js" both end in "A_B_JS".
    name.push_back((c == L'-' || c == L'.' || c == L'/' || c == L'\\') ? L'_' : UpperCaseOf(c));
  }
  return name;
}

ResourceType GetResourceType(std::wstring_view path) {
  if (path.ends_with(L".css") || path.ends_with(L".htm") || path.ends_with(L".html") || path.ends_with(L".js")) {
    return kRtHtml;
  }
  if (path.ends_with(L".cur")) return kRtCursor;
  return kHtmlImg;
}

}  // namespace kzr::common_ui
