#pragma once

#include <span>
#include <string_view>

namespace Veilpath {

// A security product's process: its file name (UTF-8) and the vendor.
struct SecurityProcess {
  std::string_view name;
  std::string_view vendor;
};

// The 228 processes the statistics report looks for.
std::span<const SecurityProcess> SecurityProcessTable();

}  // namespace Veilpath
