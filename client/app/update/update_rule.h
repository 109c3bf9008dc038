#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// What the update rule looks at.
struct UpdateFacts {
  bool data_folder_known = false;
  // [Update] LatestRelease of a signed configuration that passed its check; none without one.
  std::optional<std::int64_t> latest_release;
  std::uint32_t installed_build = 0;  // the registry's VersionBuild
  std::uint32_t oem_kind = 3;
  std::wstring first_run_timestamp;  // [Veilpath] FirstRunTimestamp, seconds since 1970
  std::chrono::system_clock::time_point now;
};

// IsUpdateAvailable: a known data folder, a checked configuration, a latest
// release and an installed build both known (not 0), and the latest release's
// low 32 bits (signed) above the installed build. On OEM kind 4 not before 2
// days after the first run; a stamp that is empty, not a number or in the
// future counts as now.
bool IsUpdateAvailable(const UpdateFacts& facts);
