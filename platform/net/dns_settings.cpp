/*
 * Picks the back end that manages the name servers: LoadDnsSettings reads the stored path into
 * settings, ChooseDnsBackend turns settings into a back end, and MachineDnsBackend chains the two
 * on a default-constructed store.
 */
#include "platform/net/dns_settings.h"

#include "platform/net/resolv_conf_dns.h"
#include "platform/net/resolved_dns.h"
#include "platform/os/system_paths.h"

#include <unistd.h>

#include <system_error>

namespace platform::net {

DnsSettings LoadDnsSettings(const registry::Store& store, std::wstring_view key) {
  DnsSettings settings;
  std::wstring path;
  if (!store.GetText(key, kResolvConfPathSetting, path)) {
    const std::filesystem::path file(path);
    // A path that ends in a slash has no file name and is refused like a relative one; resolv_conf
    // then stays empty, as if nothing were stored.
    if (file.is_absolute() && file.has_filename()) settings.resolv_conf = file;
  }
  // A private root (a test or a demo run) never changes the machine's own name servers.
  if (settings.resolv_conf.empty() && os::SystemPaths::Root() != "/") {
    settings.resolv_conf = os::SystemPaths::Root() / "etc/resolv.conf";
  }
  return settings;
}

std::shared_ptr<DnsBackend> ChooseDnsBackend(const DnsSettings& settings) {
  if (!settings.resolv_conf.empty()) return std::make_shared<ResolvConfDns>(settings.resolv_conf);
  std::error_code ignored;
  // This overload reports errors without throwing; a folder that cannot be examined counts as
  // absent.
  if (std::filesystem::is_directory(settings.resolved_run_folder, ignored) &&
      ::access(settings.resolvectl.c_str(), X_OK) == 0) {
    return std::make_shared<ResolvedDns>(settings.resolvectl);
  }
  return std::make_shared<ResolvConfDns>("/etc/resolv.conf");
}

std::shared_ptr<DnsBackend> MachineDnsBackend(std::wstring_view key) {
  return ChooseDnsBackend(LoadDnsSettings(registry::Store(), key));
}

}  // namespace platform::net
