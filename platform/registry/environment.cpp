/*
 * Looks from left to right for pairs of '%' and copies the text around them. A value that is put
 * in is not scanned again, so a '%' inside it expands nothing.
 */
#include "platform/registry/environment.h"

#include "platform/os/utf8.h"

#include <cstdlib>

namespace platform::registry {

std::wstring ExpandEnvironmentText(std::wstring_view text) {
  std::wstring out;
  while (!text.empty()) {
    const auto open = text.find(L'%');
    const auto close = open == std::wstring_view::npos ? open : text.find(L'%', open + 1);
    if (close == std::wstring_view::npos) break;
    out.append(text.substr(0, open));
    const std::wstring_view name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(os::Utf8FromWide(name).c_str());
    if (value != nullptr) {
      out += os::WideFromUtf8(value);
    } else {
      // Both signs are used up: with A unset, "%A%B%" gives "%A%" and then "B%" as plain text.
      out.append(text.substr(open, close - open + 1));
    }
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

}  // namespace platform::registry
