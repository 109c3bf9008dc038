/*
 * Copies the registers from a signal handler's ucontext_t into the caller's buffer, each paired
 * with a name. The architecture is chosen at compile time: x86-64 indexes one register array,
 * AArch64 gathers an array and three separate fields. Nothing is allocated or locked and the names
 * are string literals, which keeps the code usable inside a handler.
 */
#include "platform/os/machine_context.h"

#include <ucontext.h>

#include <array>

namespace platform::os {
namespace {

#if defined(__x86_64__)
// In the order of the REG_* indexes of gregs.
constexpr std::array<const char*, NGREG> kRegisterNames{
    "r8",  "r9",  "r10", "r11", "r12", "r13",    "r14",    "r15", "rdi",    "rsi",     "rbp", "rbx",
    "rdx", "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"};
#elif defined(__aarch64__)
// Positions 31, 32 and 33 (sp, pc, pstate) must agree with the choice by index in
// ReadMachineRegisters.
constexpr std::array<const char*, 34> kRegisterNames{"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",    "x7",  "x8",
                                                     "x9",  "x10", "x11", "x12", "x13", "x14", "x15",   "x16", "x17",
                                                     "x18", "x19", "x20", "x21", "x22", "x23", "x24",   "x25", "x26",
                                                     "x27", "x28", "x29", "x30", "sp",  "pc",  "pstate"};
#endif

}  // namespace

std::size_t ReadMachineRegisters(const void* signal_context, std::span<MachineRegister> out) noexcept {
  if (signal_context == nullptr) return 0;
  // On an architecture without a branch below, nothing reads the context.
  [[maybe_unused]] const auto& context = *static_cast<const ucontext_t*>(signal_context);
  std::size_t count = 0;
#if defined(__x86_64__)
  // The shorter side ends the copy: a span of 8 receives r8 to r15 and the result is 8.
  for (; count < kRegisterNames.size() && count < out.size(); ++count) {
    out[count] = {kRegisterNames[count], static_cast<std::uint64_t>(context.uc_mcontext.gregs[count])};
  }
#elif defined(__aarch64__)
  const mcontext_t& machine = context.uc_mcontext;
  for (; count < kRegisterNames.size() && count < out.size(); ++count) {
    // regs holds only x0 to x30, so index 31 would already read past its end.
    const std::uint64_t value = count < 31    ? machine.regs[count]
                                : count == 31 ? machine.sp
                                : count == 32 ? machine.pc
                                              : machine.pstate;
    out[count] = {kRegisterNames[count], value};
  }
#endif
  return count;
}

std::uintptr_t InstructionPointer(const void* signal_context) noexcept {
  if (signal_context == nullptr) return 0;
  [[maybe_unused]] const auto& context = *static_cast<const ucontext_t*>(signal_context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(context.uc_mcontext.pc);
#else
  return 0;
#endif
}

}  // namespace platform::os
