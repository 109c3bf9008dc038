/*
 * Derives a tool's file name from its role.
 */
#include "platform/tools/install_layout.h"

#include <cwctype>

namespace platform::tools {

std::wstring ProgramFileName(std::wstring_view role) {
  for (const std::wstring_view extension : {std::wstring_view(L".exe"), std::wstring_view(L".bat")}) {
    // A role that is nothing but an extension stays whole.
    if (role.size() <= extension.size()) continue;
    const auto tail = role.substr(role.size() - extension.size());
    bool same = true;
    for (std::size_t i = 0; i < tail.size(); ++i) {
      same = same && std::towlower(static_cast<wint_t>(tail[i])) == static_cast<wint_t>(extension[i]);
    }
    // Returning here removes one extension at most: "a.bat.exe" gives "a.bat".
    if (same) return std::wstring(role.substr(0, role.size() - extension.size()));
  }
  return std::wstring(role);
}

}  // namespace platform::tools
