/*
 * Finds the two places of the configuration file and reads single values from the first copy that
 * loads. Each Read goes through Load into a local object, so no parsed state is shared between
 * calls or threads. The two functions at the end turn the popup interval from that file into a
 * timer period.
 */
#include "client/app/toasters/signed_config.h"

#include "platform/os/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr platform::os::Milliseconds kShortestPeriod{1000};
constexpr platform::os::Milliseconds kLongestPeriod{24 * 60 * 60 * 1000};

// A relative XDG_CONFIG_HOME is passed over as if it were not set; with no absolute HOME either,
// the result is empty and ClientFiles leaves out the user's copy.
std::filesystem::path UserConfigFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return config;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".config";
  }
  return {};
}

}  // namespace

SignedConfig::SignedConfig(Files files, kzr::settings::SignedCustomFile::Verifier verifier)
    : files_(std::move(files)), verifier_(std::move(verifier)) {}

SignedConfig::Files SignedConfig::ClientFiles(const std::wstring& data_folder) {
  Files files;
  if (const auto folder = UserConfigFolder(); !folder.empty()) {
    files.user_copy = folder / "veilpath" / "config" / "veilpath.cfg";
  }
  if (!data_folder.empty()) files.installed = platform::os::PathFromWide(data_folder) / "config" / "veilpath.cfg";
  return files;
}

bool SignedConfig::Load(kzr::settings::SignedCustomFile& out) const {
  // The order is the preference: the installed copy is tried when the user's is missing or fails
  // its check. The copies are not merged, so a key absent from the chosen one reads as its
  // fallback even if the other has it.
  for (const auto& file : {files_.user_copy, files_.installed}) {
    if (file.empty()) continue;
    const std::wstring path = platform::os::WideFromUtf8(file.string());
    const std::uint32_t status = verifier_ ? kzr::settings::SignedCustomFile::Load(path, verifier_, out)
                                           : kzr::settings::SignedCustomFile::Load(path, out);
    // Status 0 is success; any other status moves on to the next copy.
    if (status == 0) return true;
  }
  return false;
}

std::wstring SignedConfig::Read(const std::wstring& section, const std::wstring& key,
                                const std::wstring& fallback) const {
  kzr::settings::SignedCustomFile config;
  return Load(config) ? config.Get(section, key, fallback) : fallback;
}

std::int64_t SignedConfig::Read(const std::wstring& section, const std::wstring& key, std::int64_t fallback) const {
  kzr::settings::SignedCustomFile config;
  std::int64_t value = fallback;
  // A failed Get may leave something in value, so the fallback is returned explicitly.
  if (!Load(config) || config.Get(section, key, fallback, value) != 0) return fallback;
  return value;
}

std::int64_t ReadPopupInterval(const SignedConfig& config) {
  return config.Read(L"ExpMessaging", L"KWSIntervalBetweenPopups", kDefaultPopupInterval);
}

platform::os::Milliseconds DeferredToasterPeriod(std::int64_t interval) {
  // The default 1800000 gives 450000 ms, or 7.5 minutes. An interval of 0 or below is raised to
  // 1000 ms, and 400000000 gives 100000000, which is cut to the 86400000 ms of a day.
  return std::clamp(platform::os::Milliseconds(interval / 4), kShortestPeriod, kLongestPeriod);
}
