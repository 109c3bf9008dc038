#pragma once

namespace Veilpath {

// Keeps the base library initialised for the life of the scope. Throws
// kzr::exceptions::error "kzrcmnbsDllMain" or "cmnbsInit %d" when it cannot
// be initialised.
class BaseLibraryScope {
 public:
  BaseLibraryScope();
  ~BaseLibraryScope();
  BaseLibraryScope(const BaseLibraryScope&) = delete;
  BaseLibraryScope& operator=(const BaseLibraryScope&) = delete;
};

}  // namespace Veilpath
