/*
 * Turns a signal and its si_code into one 32-bit code through two switches that share no state.
 * The signal selects the family, and si_code refines it for SIGBUS, SIGILL and SIGFPE: SIGFPE with
 * FPE_INTDIV gives 0xC0000094.
 */
#include "service/host/crash/exception_codes.h"

#include <csignal>

namespace Veilpath {
namespace {

std::uint32_t FloatingPointCode(int signal_code) noexcept {
  switch (signal_code) {
    case FPE_INTDIV: return exception_code::kIntegerDivideByZero;
    case FPE_INTOVF: return exception_code::kIntegerOverflow;
    case FPE_FLTDIV: return exception_code::kFloatDivideByZero;
    case FPE_FLTOVF: return exception_code::kFloatOverflow;
    case FPE_FLTUND: return exception_code::kFloatUnderflow;
    case FPE_FLTRES: return exception_code::kFloatInexactResult;
    case FPE_FLTSUB: return exception_code::kArrayBoundsExceeded;
    // Takes FPE_FLTINV and unlisted codes, such as the 0 (SI_USER) of a SIGFPE sent by kill, so a
    // SIGFPE never yields 0.
    default: return exception_code::kFloatInvalidOperation;
  }
}

}  // namespace

std::uint32_t ExceptionCodeFromSignal(int signal, int signal_code) noexcept {
  switch (signal) {
    case SIGSEGV: return exception_code::kAccessViolation;
    case SIGBUS:
      // BUS_ADRERR, as from touching a mapped page past the end of its file, counts as an in-page
      // error.
      return signal_code == BUS_ADRALN ? exception_code::kDatatypeMisalignment : exception_code::kInPageError;
    case SIGILL:
      return signal_code == ILL_PRVOPC || signal_code == ILL_PRVREG ? exception_code::kPrivilegedInstruction
                                                                    : exception_code::kIllegalInstruction;
    case SIGFPE: return FloatingPointCode(signal_code);
    case SIGABRT: return exception_code::kFailFast;
    default: return 0;
  }
}

}  // namespace Veilpath
