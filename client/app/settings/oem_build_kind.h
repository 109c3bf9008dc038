#pragma once

#include <cstdint>
#include <string_view>

// The OEM build kind of a SpecBuild text, by case-sensitive substrings tested
// in this order: empty 3, "qd_build" 4, "larko_build" 5, "tolu_build" 6,
// "fenraq_build" 7, "vimbrel_build" 8, anything else 9.
std::uint32_t OemBuildKindOf(std::wstring_view spec_build);
