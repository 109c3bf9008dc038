#pragma once

#include <cstdint>

// The exception codes the crash log names, as the system's own structured
// exceptions would read for the same fault.
namespace Veilpath {

namespace exception_code {
inline constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kInPageError = 0xC0000006;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t kFloatDivideByZero = 0xC000008E;
inline constexpr std::uint32_t kFloatInexactResult = 0xC000008F;
inline constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t kFloatOverflow = 0xC0000091;
inline constexpr std::uint32_t kFloatUnderflow = 0xC0000093;
inline constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kIntegerOverflow = 0xC0000095;
inline constexpr std::uint32_t kPrivilegedInstruction = 0xC0000096;
// abort(): the fail-fast report the runtime raises for it.
inline constexpr std::uint32_t kFailFast = 0xC0000409;
}  // namespace exception_code

// The code of a crash signal and its si_code; 0 for a signal that is not a
// crash. Async-signal-safe.
std::uint32_t ExceptionCodeFromSignal(int signal, int signal_code) noexcept;

}  // namespace Veilpath
