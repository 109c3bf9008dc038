// URLs of the embedded browser's requests and of pages: the URL functions on
// any text. What SplitUrl answers must agree with the scheme kind and the
// MIME table.
#include "client/browser/url_functions.h"
#include "platform/os/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring url = platform::os::WideFromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::wstring host;
  std::wstring path;
  std::wstring mime;
  UrlSchemeKind kind = UrlSchemeKind::Other;
  if (SplitUrl(url, host, path, mime, kind)) {
    const auto parsed = ParseUrl(url);
    if (!parsed || GetSchemeKind(parsed->scheme) != kind) std::abort();
    if (mime != GetMimeType(path)) std::abort();
    if (kind != UrlSchemeKind::Https && !host.empty()) std::abort();
  }
  if (const auto extension = GetExtension(url)) {
    if (extension->empty() || extension->front() != L'.') std::abort();
    if (extension->find(L'\\') != std::wstring_view::npos) std::abort();
  }
  IsAllDigits(url);
  return 0;
}
