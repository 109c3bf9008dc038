// Loading the cookie store at the client's start: `Load` of a file of 2,000
// cookies (an older client's, of no bounds: the store keeps its bounded
// share) against reading the same file's bytes, each the median of many
// runs in this process, as a ratio. The file's wide-text read alone is given
// apart, so the share of the archive's parsing shows.
// build/bench/cookie_store/cookie_store_bench [runs (50)]
#include "bench/timing.h"
#include "client/browser/client_limits.h"
#include "client/ui_lib/htm_layout_cookie_archive.h"
#include "client/ui_lib/htm_layout_cookie_manager.h"
#include "platform/os/utf8.h"
#include "platform/registry/safe_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Veilpath::bench::MedianMs;

constexpr int kHosts = 100;
constexpr int kCookiesPerHost = 20;

class BenchHookSite final : public kzr::ui_lib::CookieHookSite {
 public:
  void SetBuildCookieCallback(BuildCookieCallback) override {}
  void SetStoreCookieCallback(StoreCookieCallback) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  char pattern[] = "/tmp/cookie_store_bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  BenchHookSite site;
  kzr::ui_lib::HtmLayoutCookieManager store({nullptr, [&folder] { return folder; }});
  store.Init(&site, L"HTMLayout.xml");
  kzr::ui_lib::HtmLayoutCookieManager::CookieMap map;
  for (int host = 0; host < kHosts; ++host) {
    for (int cookie = 0; cookie < kCookiesPerHost; ++cookie) {
      const std::wstring name = L"cookie_" + std::to_wstring(cookie);
      const std::wstring path = L"host" + std::to_wstring(host) + L".example.com/path/" + std::to_wstring(cookie % 3);
      map[path][name] = {name, L"value-" + std::to_wstring(host * 7919 + cookie), path, 1900000000 + cookie};
    }
  }
  const auto archive = kzr::ui_lib::WriteCookieArchive(map);
  if (!archive) return 1;
  const std::filesystem::path file = folder / "HTMLayout.xml";
  {
    std::ofstream out(file, std::ios::binary);
    out << platform::os::Utf8FromWide(*archive);
    if (!out.flush()) return 1;
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::size_t bytes = 0;
  const double read_ms = MedianMs(runs, [&](int) {
    std::string text;
    platform::registry::ReadWholeFile(file, std::size_t{64} << 20, text);
    bytes = text.size();
  });
  std::size_t loaded = 0;
  const double load_ms = MedianMs(runs, [&](int) {
    store.Load();
    loaded = 0;
    for (const auto& [path, cookies] : store.Cookies()) loaded += cookies.size();
  });
  // Timed after Load: timed first, each run's new 2 MB wide text paid the allocator's growth again (17 to 29 ms).
  const double wide_ms = MedianMs(runs, [&](int) {
    std::wstring text;
    static_cast<void>(kzr::ui_lib::HtmLayoutCookieManager::ReadCookieFile(file, text));
  });
  std::filesystem::remove_all(folder);

  std::printf("cookie file: %d cookies, %zu bytes; loaded %zu\n", kHosts * kCookiesPerHost, bytes, loaded);
  std::printf("read the bytes      %8.3f ms (baseline)\n", read_ms);
  std::printf("ReadCookieFile      %8.3f ms  ratio %6.1f\n", wide_ms, wide_ms / read_ms);
  std::printf("Load                %8.3f ms  ratio %6.1f\n", load_ms, load_ms / read_ms);
  return loaded == client_limits::kMaxCookies ? 0 : 1;
}
