#pragma once

#include "kzr/settings/signed_custom_file.h"
#include "platform/os/clock.h"

#include <cstdint>
#include <filesystem>
#include <string>

// The signed configuration ("veilpath.cfg" with its ".sig") as the client
// reads it: the user's own checked copy (which the update worker downloads)
// when it passes the signature check, else the installed one when it does,
// else every key reads as its default. Each read reads the files again: the
// update worker may have replaced them. Any thread.
class SignedConfig {
 public:
  struct Files {
    std::filesystem::path user_copy;  // <XDG config home>/veilpath/config/veilpath.cfg
    std::filesystem::path installed;  // <data folder>config/veilpath.cfg
  };

  // The client's files for a data folder (empty: no installed one). Without
  // a verifier, signatures are checked with the program folder's key.
  explicit SignedConfig(Files files, kzr::settings::SignedCustomFile::Verifier verifier = {});
  static Files ClientFiles(const std::wstring& data_folder);

  std::wstring Read(const std::wstring& section, const std::wstring& key, const std::wstring& fallback) const;
  std::int64_t Read(const std::wstring& section, const std::wstring& key, std::int64_t fallback) const;

 private:
  // The first copy that passes its check; false when none does.
  bool Load(kzr::settings::SignedCustomFile& out) const;

  Files files_;
  kzr::settings::SignedCustomFile::Verifier verifier_;
};

// [ExpMessaging] KWSIntervalBetweenPopups: the least time between toasters, in ms.
inline constexpr std::int64_t kDefaultPopupInterval = 1800000;
std::int64_t ReadPopupInterval(const SignedConfig& config);

// How often deferred toasters are looked at: a quarter of the interval, never
// below a second or above a day (a setting of 0, a negative one or one past
// 32 bits would stop the timer or spin it).
platform::os::Milliseconds DeferredToasterPeriod(std::int64_t interval);
