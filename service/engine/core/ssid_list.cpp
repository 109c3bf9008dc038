#include "service/engine/core/ssid_list.h"

#include "service/engine/core/environment.h"

#include <algorithm>

namespace Veilpath {

std::vector<std::wstring> SplitText(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring> pieces;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::wstring_view::npos; start = end + 1) {
    pieces.emplace_back(text.substr(start, end - start));
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

bool IsSsidInConnectList(const std::wstring& ssid) {
  // A network whose name could not be read must never auto-connect, whatever
  // empty pieces the list has (an empty list, a trailing "$").
  if (ssid.empty()) return false;
  const auto names = SplitText(ReadStringSetting(SettingId::ConnectOnSSID), L'$');
  return std::find(names.begin(), names.end(), ssid) != names.end();
}

}  // namespace Veilpath
