#include "service/engine/common/log_record.h"

#include "platform/os/outside_text.h"
#include "platform/os/utf8.h"

namespace Veilpath {

std::wstring LogTimeText(std::time_t when) {
  std::tm local{};
  char buffer[64] = {};
  if (localtime_r(&when, &local) == nullptr || asctime_r(&local, buffer) == nullptr) return L"invalid";
  std::string text(buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return std::wstring(text.begin(), text.end());
}

std::string ComposeLogRecord(const LogRecordParts& parts, std::wstring_view text, std::time_t when) {
  std::wstring line;
  if (parts.time_stamp) line += LogTimeText(when) + L" --- ";
  if (parts.openvpn_line) line += L"OVPN: ";
  // A text that ends with CR gets only the LF: stripping takes its CR and
  // the writer's own CR LF follows, the same bytes.
  line += platform::os::StripControlCharacters(text);
  if (parts.end_of_line) line += L"\r\n";
  return platform::os::Utf16LeFromWide(line);
}

}  // namespace Veilpath
