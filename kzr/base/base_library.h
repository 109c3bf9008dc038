#pragma once

#include <cstdint>

// Entry points that bracket every use of the base library. They are counted:
// the library is ready from the first successful init to the matching free.
namespace kzr::base {

inline constexpr std::uint32_t kProcessAttach = 1;
inline constexpr std::uint32_t kProcessDetach = 0;

// Load (reason 1) or unload (reason 0) notification; 0 on success.
int kzrcmnbsDllMain(std::uint32_t reason, std::uintptr_t, std::uintptr_t, std::uintptr_t);

// Initialise the base services (the system passes 4); 0 on success.
int cmnbInit(std::uint32_t flags);

// Release what cmnbInit took (the system passes 0); 0 on success.
int cmnbFree(std::uint32_t flags);

// True between a successful cmnbInit and its matching cmnbFree.
bool BaseLibraryReady();

}  // namespace kzr::base
