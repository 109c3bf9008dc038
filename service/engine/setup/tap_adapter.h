#pragma once

#include <array>
#include <string>
#include <string_view>

// The product's TAP adapter: a tun device whose alias is its description.
// Enabling it brings its link up; disabling takes the link down, which also
// ends the name servers and routes set on it for the connection.
namespace Veilpath {

inline constexpr std::array<std::wstring_view, 3> kTapAdapterDescriptions = {
    L"quorv! Veilpath TAP Adapter v3",
    L"quorv! Veilpath TAP Adapter v2",
    L"quorv! Veilpath TAP Adapter",
};

// True only when the adapter was found and its state was changed.
bool SetAdapterState(std::wstring_view description, bool enable);

bool EnableTapAdapter();
// True only when all three changes succeeded; callers ignore it.
bool DisableTapAdapters();

// The friendly (interface) name of the first adapter whose description
// contains "Veilpath"; empty when there is none.
std::wstring GetTapAdapterName();

}  // namespace Veilpath
