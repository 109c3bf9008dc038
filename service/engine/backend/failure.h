#pragma once

#include "service/engine/common/vpn_exception.h"

#include <cstdint>
#include <string>
#include <utility>

namespace Veilpath {

// A VpnException carrying one of the engine's unsigned result codes.
inline VpnException Failure(std::uint32_t code, std::wstring message) {
  return VpnException(static_cast<std::int32_t>(code), std::move(message));
}

// The result code an exception carries.
inline std::uint32_t ResultOf(const VpnException& error) { return static_cast<std::uint32_t>(error.Code); }

}  // namespace Veilpath
