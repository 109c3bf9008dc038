#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The registers a signal handler is handed (the ucontext_t of an SA_SIGINFO
// handler), for crash reports. Async-signal-safe. x86-64 and AArch64 are read;
// on other architectures nothing is.
namespace platform::os {

struct MachineRegister {
  const char* name = nullptr;
  std::uint64_t value = 0;
};

// Enough for every architecture read here.
inline constexpr std::size_t kMaxMachineRegisters = 40;

// The general registers in the architecture's order; how many were written.
std::size_t ReadMachineRegisters(const void* signal_context, std::span<MachineRegister> out) noexcept;

// The address of the instruction that was running; 0 when unknown.
std::uintptr_t InstructionPointer(const void* signal_context) noexcept;

}  // namespace platform::os
