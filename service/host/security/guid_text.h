#pragma once

#include "service/host/security/security_product.h"

#include <cstdint>
#include <string_view>

namespace Veilpath {

inline constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case) to a GUID: 0, or
// kInvalidArgument for any other text; `out` is written only on success.
std::int32_t GuidFromText(std::wstring_view text, Guid& out);

}  // namespace Veilpath
