#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Veilpath {

// The partner build a SpecBuild text names: 3 none (empty), 4 to 8 a partner
// word, 9 any other text.
namespace OemBuildKind {
inline constexpr std::int32_t kNone = 3;
inline constexpr std::int32_t kQd = 4;
inline constexpr std::int32_t kLarko = 5;
inline constexpr std::int32_t kTolu = 6;
inline constexpr std::int32_t kFenraq = 7;
inline constexpr std::int32_t kVimbrel = 8;
inline constexpr std::int32_t kOther = 9;
}  // namespace OemBuildKind

struct OemBuildWord {
  std::wstring_view word;
  std::int32_t kind;
};

// The order in which the environment object tries the words.
inline constexpr OemBuildWord kEnvironmentOemOrder[] = {
    {L"qd_build", OemBuildKind::kQd},           {L"larko_build", OemBuildKind::kLarko},
    {L"tolu_build", OemBuildKind::kTolu},       {L"fenraq_build", OemBuildKind::kFenraq},
    {L"vimbrel_build", OemBuildKind::kVimbrel},
};

// The order in which the service's start tries the words.
inline constexpr OemBuildWord kServiceStartOemOrder[] = {
    {L"larko_build", OemBuildKind::kLarko},     {L"tolu_build", OemBuildKind::kTolu},
    {L"qd_build", OemBuildKind::kQd},           {L"fenraq_build", OemBuildKind::kFenraq},
    {L"vimbrel_build", OemBuildKind::kVimbrel},
};

// Case-sensitive substring tests in the given order; the first word found decides.
std::int32_t OemBuildKindOf(std::wstring_view spec_build, std::span<const OemBuildWord> order);

}  // namespace Veilpath
