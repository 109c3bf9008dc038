#pragma once

#include <cstdint>
#include <string>

namespace platform::os {

// The ISO 639 name of the language of a Windows locale identifier (LCID), as
// the system's locale information gives it: "de" for 1031, "zh" for 1028 and
// 2052, "nb" and "nn" for the two Norwegian ones. Empty for an identifier of a
// language it does not know.
std::string Iso639LanguageName(std::uint32_t lcid);

}  // namespace platform::os
