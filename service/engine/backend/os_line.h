#pragma once

#include <optional>
#include <string>

namespace Veilpath {

// The operating-system line the back-end client writes once to the log:
// "| win: <major>.<minor>.<build>", the edition and architecture, the
// service-pack text, then `build_description`. Everything comes from the
// system-information provider; on Linux it reports 10.0.19045 without
// product information, so the line reads "| win: 10.0.19045" followed by the
// build description. nullopt when the version cannot be read.
std::optional<std::wstring> OperatingSystemLine(const std::wstring& build_description);

}  // namespace Veilpath
