/*
 * Ties the base library's attach and initialise calls to a scope, and undoes them in reverse
 * order.
 */
#include "service/engine/common/base_library_scope.h"

#include "kzr/base/base_library.h"
#include "kzr/exceptions/exceptions.h"

namespace Veilpath {
namespace {
constexpr std::uint32_t kInitFlags = 4;
}

BaseLibraryScope::BaseLibraryScope() {
  const int attached = kzr::base::kzrcmnbsDllMain(kzr::base::kProcessAttach, 0, 0, 0);
  if (attached != 0) throw kzr::exceptions::error(attached, "kzrcmnbsDllMain");
  const int initialised = kzr::base::cmnbInit(kInitFlags);
  if (initialised != 0) {
    // A constructor that throws gets no destructor call, so the attach that already succeeded must
    // be undone here before the throw.
    kzr::base::kzrcmnbsDllMain(kzr::base::kProcessDetach, 0, 0, 0);
    throw kzr::exceptions::error(initialised, "cmnbsInit %d", initialised);
  }
}

BaseLibraryScope::~BaseLibraryScope() {
  kzr::base::cmnbFree(0);
  kzr::base::kzrcmnbsDllMain(kzr::base::kProcessDetach, 0, 0, 0);
}

}  // namespace Veilpath
