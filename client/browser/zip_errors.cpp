/*
 * Turns minizip result codes into Win32 error numbers, falling back to a general failure so that a
 * failed call does not come out as 0.
 */
#include "client/browser/zip_errors.h"

#include "kzr/base/win32_error.h"

#include <minizip/unzip.h>

std::uint32_t LastErrorOrGeneralFailure() {
  const std::uint32_t error = kzr::win32::GetLastError();
  return error == 0 ? kzr::win32::kGenFailure : error;
}

std::uint32_t Win32FromZipResult(int result) {
  switch (result) {
    case UNZ_OK: return 0;
    // The reason lives in the thread's last error, so convert the result before another call can
    // overwrite it.
    case UNZ_ERRNO: return LastErrorOrGeneralFailure();
    case UNZ_END_OF_LIST_OF_FILE: return 259;
    case UNZ_PARAMERROR: return kzr::win32::kInvalidParameter;
    case UNZ_BADZIPFILE: return kzr::win32::kInvalidData;
    case UNZ_INTERNALERROR: return 1359;
    case UNZ_CRCERROR: return 23;
    default: return kzr::win32::kGenFailure;
  }
}
