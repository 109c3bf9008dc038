// The ConnectOnSSID list (a setting the user types) against a network name:
// input is "<list>\n<ssid>" in UTF-8.
#include "platform/os/utf8.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/ssid_list.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Set up once and kept across runs; each run overwrites the list setting before the check reads
  // it.
  static const auto environment = [] {
    auto fake = std::make_shared<Veilpath::testing::FakeEnvironment>();
    Veilpath::SetEnvironment(fake);
    return fake;
  }();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  // The first line feed splits the input, and later ones stay in the name. Without one, substr
  // takes the whole input as the list.
  const std::wstring list = platform::os::WideFromUtf8(input.substr(0, split));
  const std::wstring ssid =
      split == std::string_view::npos ? std::wstring() : platform::os::WideFromUtf8(input.substr(split + 1));

  // Empty pieces count too: "a$$b" has two separators and three pieces, and an empty list must
  // give one empty piece.
  const auto pieces = Veilpath::SplitText(list, L'$');
  if (pieces.size() != static_cast<std::size_t>(std::count(list.begin(), list.end(), L'$')) + 1) std::abort();
  std::wstring joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) joined += L'$';
    joined += pieces[i];
  }
  if (joined != list) std::abort();

  environment->SetStringSetting(Veilpath::SettingId::ConnectOnSSID, list);
  // A list such as "a$" has an empty piece that equals an empty name, yet an empty name must not
  // count as listed.
  const bool listed = std::find(pieces.begin(), pieces.end(), ssid) != pieces.end();
  if (Veilpath::IsSsidInConnectList(ssid) != (listed && !ssid.empty())) std::abort();
  return 0;
}
