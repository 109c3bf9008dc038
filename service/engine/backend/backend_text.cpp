/*
 * Cleans or checks single values from the back end: one function repairs text, the others only
 * accept or reject.
 */
#include "service/engine/backend/backend_text.h"

#include "platform/os/outside_text.h"

namespace Veilpath {

std::wstring CleanBackendText(std::wstring_view text, std::size_t max_length) {
  // Stripping comes before the cut, so removed characters do not use up `max_length`.
  std::wstring clean = platform::os::StripControlCharacters(text);
  if (clean.size() > max_length) clean.resize(max_length);
  return clean;
}

bool IsValidPort(std::int32_t port) { return port >= 1 && port <= 65535; }

bool IsValidCredentialLine(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace Veilpath
