// The statistics address through HttpUrl. What it keeps must hold no part of
// another component, and writing the parts out again must parse to the same
// parts.
#include "kzr/exceptions/exceptions.h"
#include "platform/os/utf8.h"
#include "service/host/http/http_url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool Holds(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

std::wstring Rebuilt(const Veilpath::HttpUrl& url) {
  std::string text = url.scheme + "://" + url.host;
  if (url.port != 0) text += ":" + std::to_string(url.port);
  text += "/" + url.path;
  if (!url.query.empty()) text += "?" + url.query;
  return platform::os::WideFromUtf8(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring input = platform::os::WideFromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    const Veilpath::HttpUrl url(input);
    if (url.scheme.empty() || url.host.empty()) std::abort();
    if (Holds(url.host, "/?#@") || Holds(url.path, "?#") || Holds(url.query, "#")) std::abort();
    const Veilpath::HttpUrl again(Rebuilt(url));
    if (again.scheme != url.scheme || again.host != url.host || again.port != url.port || again.path != url.path ||
        again.query != url.query) {
      std::abort();
    }
  } catch (const kzr::exceptions::error& error) {
    if (error.Win32Code() != 87) std::abort();
  }
  return 0;
}
