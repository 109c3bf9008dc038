// The machine's SpecBuild and the user's FirstRunTimestamp (any logged-in
// user writes it through the service) through the messaging URL's client
// keys: whatever they hold, the query has exactly its keys in their order,
// and no value can end the query, start a key or break the request line.
#include "client/app/remote/remote_content_url.h"
#include "fuzz/fuzz_input.h"
#include "platform/os/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> KeysOf(const std::wstring& query) {
  std::vector<std::wstring> keys;
  if (query.empty() || query.front() != L'&') std::abort();
  std::size_t at = 1;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find(L'&', at), query.size());
    const std::wstring pair = query.substr(at, end - at);
    const std::size_t equals = pair.find(L'=');
    if (equals == std::wstring::npos || pair.find(L'=', equals + 1) != std::wstring::npos) std::abort();
    for (const wchar_t c : pair) {
      if (c <= L' ' || c > L'~' || c == L'#' || c == L'?' || c == L'/') std::abort();
    }
    keys.push_back(pair.substr(0, equals));
    at = end + 1;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Veilpath::fuzzing::FuzzInput input(data, size);
  const bool time_keys = (input.Byte() & 1) != 0;
  ClientKeyValues values;
  values.ui_language = L"en";
  values.user_country = L"US";
  values.version_build = 4000;
  values.spec_build = platform::os::WideFromUtf8(input.Field());
  if (time_keys) values.first_run = platform::os::WideFromUtf8(input.Rest());
  values.seconds_now = 1577836800;

  std::vector<std::wstring> expected = {L"p_lng", L"p_lid", L"p_vbd"};
  if (!values.spec_build.empty()) expected.emplace_back(L"p_bld");
  if (time_keys) {
    expected.emplace_back(L"p_trun");
    expected.emplace_back(L"p_actt");
  }
  if (KeysOf(ClientKeysQuery(values)) != expected) std::abort();
  return 0;
}
