#pragma once

#include "platform/net/dns_backend.h"
#include "platform/registry/store.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace platform::net {

// The settings value, in the product's key of the settings store, that names
// the resolver file to manage (text, an absolute path). When set, that file is
// used even where systemd-resolved runs.
inline constexpr std::wstring_view kResolvConfPathSetting = L"ResolvConfPath";

struct DnsSettings {
  // Empty: systemd-resolved when it runs, else /etc/resolv.conf.
  std::filesystem::path resolv_conf;
  // systemd-resolved runs when this folder exists and its tool is there.
  std::filesystem::path resolved_run_folder = "/run/systemd/resolve";
  std::filesystem::path resolvectl = "/usr/bin/resolvectl";
};

// The settings as the settings store holds them under `key`; a relative path
// in the store is ignored. Under VEILPATH_ROOT, without a path in the store,
// the resolver file is "etc/resolv.conf" inside that root.
DnsSettings LoadDnsSettings(const registry::Store& store, std::wstring_view key);

std::shared_ptr<DnsBackend> ChooseDnsBackend(const DnsSettings& settings);

// The back end the machine's settings store chooses under `key`: the engine
// and the stand-in tools choose the same one, so that one restores what the
// other set.
std::shared_ptr<DnsBackend> MachineDnsBackend(std::wstring_view key);

}  // namespace platform::net
