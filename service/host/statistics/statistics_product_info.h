#pragma once

#include "service/engine/common/base_library_scope.h"
#include "service/host/statistics/statistics_sources.h"

#include <string>

namespace Veilpath {

// What the report tells of the antivirus product beside which the VPN runs,
// found afresh for each report. Keeps the base library open while it lives.
class StatisticsProductInfo {
 public:
  // Throws kzr::exceptions::error {code, "GetHardwareId"} when the hardware
  // id cannot be read (and what BaseLibraryScope throws).
  explicit StatisticsProductInfo(const StatisticsSources& sources = {});

  bool found = false;
  std::wstring DataFolder;
  std::wstring ProgramFolder;
  std::string edition = "0";
  std::string midex;  // the hardware id, 64 upper-case hexadecimal characters
  std::string guid = "00000000-0000-0000-0000-000000000000";
  std::string build;

 private:
  BaseLibraryScope base_library_;
};

}  // namespace Veilpath
