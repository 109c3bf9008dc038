#include "service/engine/backend/backend_text.h"

#include "platform/os/outside_text.h"

namespace Veilpath {
namespace {

constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool IsLabelCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-';
}

bool IsValidLabel(std::wstring_view label) {
  if (label.empty() || label.size() > kMaxLabelLength) return false;
  if (label.front() == L'-' || label.back() == L'-') return false;
  for (const wchar_t c : label) {
    if (!IsLabelCharacter(c)) return false;
  }
  return true;
}

}  // namespace

std::wstring CleanBackendText(std::wstring_view text, std::size_t max_length) {
  std::wstring clean = platform::os::StripControlCharacters(text);
  if (clean.size() > max_length) clean.resize(max_length);
  return clean;
}

bool IsValidHostName(std::wstring_view host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find(L'.', start);
    if (!IsValidLabel(host.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start))) {
      return false;
    }
    if (dot == std::wstring_view::npos) return true;
    start = dot + 1;
  }
}

bool IsValidPort(std::int32_t port) { return port >= 1 && port <= 65535; }

bool IsValidCredentialLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace Veilpath
