#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Result codes of the update.
inline constexpr std::uint32_t kSignatureCheckFailed = 123456789;  // a file missing or its signature check failed
inline constexpr std::uint32_t kNoSetupLocation = 4306;            // no usable setup location (ERROR_EMPTY)
inline constexpr std::uint32_t kSetupFileNotCreated = 6;           // ERROR_INVALID_HANDLE

inline constexpr wchar_t kSetupFileName[] = L"quorv_veilpath_setup";

// The update configuration's address (no scheme): the update host ("host" or
// "host:port"), "/tools/veilpath/", on partner builds (OEM kinds other than 3
// and 9) the SpecBuild text percent-encoded and "/", then "veilpath.cfg".
std::wstring UpdateConfigAddress(std::wstring_view update_host, std::uint32_t oem_kind, std::wstring_view spec_build);

// The setup's address from [Update] UpdPkgServerLocation ("host[:port]/path",
// no scheme): one "/" and the setup's name after it. Nothing (4306) for an
// empty location or one the channel would refuse: a scheme, user information,
// a bad host or port, a path character outside RFC 3986's.
std::optional<std::wstring> SetupAddress(std::wstring_view location);
