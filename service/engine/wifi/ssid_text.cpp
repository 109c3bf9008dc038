/*
 * Decodes a network name one code point at a time into wide text, giving up the whole name at the
 * first invalid sequence.
 */
#include "service/engine/wifi/ssid_text.h"

#include "platform/os/utf8.h"

namespace Veilpath {

std::wstring SsidText(std::string_view bytes) {
  std::wstring text;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto decoded = platform::os::utf8::DecodeUtf8(bytes, at);
    // Going on with a zero length would leave `at` unchanged and loop for ever.
    if (decoded.length == 0) return {};
    text.push_back(static_cast<wchar_t>(decoded.code_point));
    at += decoded.length;
  }
  return text;
}

}  // namespace Veilpath
