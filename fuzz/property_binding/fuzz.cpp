// Settings bindings of pages (the RW attribute, also of remote pages whose
// values are read): the plain string match gives the captures of the
// system's pattern, checked against std::wregex while the text is short
// enough for its backtracking stack.
#include "client/app/settings/property_binding.h"
#include "platform/os/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = platform::os::WideFromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto match = MatchPropertyBinding(text);
  if (match && (match->scheme.empty() || match->section.empty() || match->key.empty())) std::abort();
  if (text.size() > 200) return 0;
  static const std::wregex pattern(L"^(.+):.+/(.+)/(.+)");
  std::wsmatch expected;
  if (!std::regex_match(text, expected, pattern)) {
    if (match) std::abort();
    return 0;
  }
  if (!match || match->scheme != expected[1].str() || match->section != expected[2].str() ||
      match->key != expected[3].str()) {
    std::abort();
  }
  return 0;
}
