/*
 * Classifies a build text by the first table word it contains, so a text with both "qd_build" and
 * "larko_build" gives 4 in the environment's order and 5 in the service start's.
 */
#include "service/host/environment/oem_build_kind.h"

namespace Veilpath {

std::int32_t OemBuildKindOf(std::wstring_view spec_build, std::span<const OemBuildWord> order) {
  if (spec_build.empty()) return OemBuildKind::kNone;
  for (const auto& [word, kind] : order) {
    if (spec_build.find(word) != std::wstring_view::npos) return kind;
  }
  return OemBuildKind::kOther;
}

}  // namespace Veilpath
