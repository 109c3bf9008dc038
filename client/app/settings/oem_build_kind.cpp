/*
 * Finds known words anywhere in the build text, the first in table order winning, so a text with
 * both "tolu_build" and "qd_build" gives 4.
 */
#include "client/app/settings/oem_build_kind.h"

#include <array>
#include <utility>

std::uint32_t OemBuildKindOf(std::wstring_view spec_build) {
  if (spec_build.empty()) return 3;
  static constexpr std::array<std::pair<std::wstring_view, std::uint32_t>, 5> kWords = {{
      {L"qd_build", 4},
      {L"larko_build", 5},
      {L"tolu_build", 6},
      {L"fenraq_build", 7},
      {L"vimbrel_build", 8},
  }};
  for (const auto& [word, kind] : kWords) {
    if (spec_build.find(word) != std::wstring_view::npos) return kind;
  }
  return 9;
}
