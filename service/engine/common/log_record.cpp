#include "service/engine/common/log_record.h"

#include <cstdint>

#include "platform/os/utf8.h"

namespace Veilpath {
namespace {

bool IsControlCharacter(wchar_t c) {
  const auto value = static_cast<std::uint32_t>(c);
  return value < 0x20 || (value >= 0x7F && value <= 0x9F) || value == 0x2028 || value == 0x2029;
}

}  // namespace

std::wstring LogTimeText(std::time_t when) {
  std::tm local{};
  char buffer[64] = {};
  if (localtime_r(&when, &local) == nullptr || asctime_r(&local, buffer) == nullptr) return L"invalid";
  std::string text(buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return std::wstring(text.begin(), text.end());
}

std::wstring StripControlCharacters(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    // A tab separates words (OpenVPN's lines have them): it stays readable as a blank.
    if (c == L'\t') {
      out.push_back(L' ');
    } else if (!IsControlCharacter(c)) {
      out.push_back(c);
    }
  }
  return out;
}

std::string ComposeLogRecord(const LogRecordParts& parts, std::wstring_view text, std::time_t when) {
  std::wstring line;
  if (parts.time_stamp) line += LogTimeText(when) + L" --- ";
  if (parts.openvpn_line) line += L"OVPN: ";
  // A text that ends with CR gets only the LF: stripping takes its CR and
  // the writer's own CR LF follows, the same bytes.
  line += StripControlCharacters(text);
  if (parts.end_of_line) line += L"\r\n";
  return platform::os::Utf16LeFromWide(line);
}

}  // namespace Veilpath
