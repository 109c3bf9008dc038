#include "service/host/crash/dump_writer.h"

#include "platform/os/machine_context.h"
#include "platform/os/write_all.h"
#include "service/host/crash/crash_state.h"
#include "service/host/crash/exception_codes.h"

#include <execinfo.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace Veilpath::crash {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr int kMaxFrames = 64;

constexpr std::string_view kMagic = "VeilpathCrashDump 1\n";
constexpr std::string_view kEnd = "[end]\n";

// Writes lines and remembers the first failure; later writes are skipped.
class DumpOut {
 public:
  explicit DumpOut(int fd) noexcept : fd_(fd) {}

  void Write(std::string_view bytes) noexcept {
    if (error_ == 0) error_ = platform::os::WriteAll(fd_, bytes).value();
  }
  void Line(CrashText& text) noexcept {
    text.Add("\n");
    Write(text.view());
  }
  int error() const noexcept { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

void WriteHeader(DumpOut& out, DumpLevel level) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  out.Write(kMagic);
  CrashText line;
  line.Add("level ").Decimal(static_cast<int>(level));
  out.Line(line);
  line = {};
  line.Add("time ").Decimal(now.tv_sec);
  out.Line(line);
  line = {};
  line.Add("pid ").Decimal(::getpid());
  out.Line(line);
  line = {};
  line.Add("thread ").Decimal(::gettid());
  out.Line(line);
}

// What the kernel tells of the fault: the address a memory fault touched. A
// signal that a process sent (kill, abort) has no such address; the sender's
// process id and user id stand there instead, read from their own fields.
std::uint64_t FaultAddress(const siginfo_t* info) noexcept {
  if (info == nullptr) return 0;
  if (info->si_code <= 0) {
    return static_cast<std::uint64_t>(info->si_uid) << 32 | static_cast<std::uint32_t>(info->si_pid);
  }
  return reinterpret_cast<std::uintptr_t>(info->si_addr);
}

void WriteException(DumpOut& out, const ExceptionPointers& pointers) {
  const int signal_code = pointers.info != nullptr ? pointers.info->si_code : 0;
  out.Write("[exception]\n");
  CrashText line;
  line.Add("signal ").Decimal(pointers.signal);
  out.Line(line);
  line = {};
  line.Add("signal_code ").Decimal(signal_code);
  out.Line(line);
  line = {};
  line.Add("code ").Hex(ExceptionCodeFromSignal(pointers.signal, signal_code), 8);
  out.Line(line);
  line = {};
  line.Add("instruction_address ").Hex(platform::os::InstructionPointer(pointers.context), 16);
  out.Line(line);
  line = {};
  line.Add("fault_address ").Hex(FaultAddress(pointers.info), 16);
  out.Line(line);
}

void WriteRegisters(DumpOut& out, const void* context) {
  std::array<platform::os::MachineRegister, platform::os::kMaxMachineRegisters> registers{};
  const std::size_t count = platform::os::ReadMachineRegisters(context, registers);
  if (count == 0) return;
  out.Write("[registers]\n");
  for (std::size_t index = 0; index < count; ++index) {
    CrashText line;
    line.Add(registers[index].name).Add(" ").Hex(registers[index].value, 16);
    out.Line(line);
  }
}

// The unwinder faults on a frame it cannot read: a call through a bad code
// pointer leaves it an instruction address to look at. That fault ends only
// this step; glibc stores the frames one by one, so those found before it stay.
void WriteBacktrace(DumpOut& out) {
  std::array<void*, kMaxFrames> frames{};
  int count = 0;
  auto unwind = [&frames, &count] { count = ::backtrace(frames.data(), kMaxFrames); };
  if (!RunProtected(unwind)) {
    count = static_cast<int>(std::find(frames.begin(), frames.end(), nullptr) - frames.begin());
  }
  out.Write("[backtrace]\n");
  for (int index = 0; index < count; ++index) {
    CrashText line;
    line.Hex(reinterpret_cast<std::uintptr_t>(frames[static_cast<std::size_t>(index)]), 16);
    out.Line(line);
  }
}

// Copied as it stands; pread keeps the descriptor's offset out of it.
void WriteMemoryMap(DumpOut& out, int maps_fd) {
  if (maps_fd < 0) return;
  out.Write("[maps]\n");
  std::array<char, 4096> chunk{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(maps_fd, chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.Write({chunk.data(), static_cast<std::size_t>(got)});
    offset += got;
  }
}

}  // namespace

void AppendDumpFileName(CrashText& name, std::int64_t unix_seconds, std::int64_t nanoseconds) noexcept {
  const auto file_time =
      static_cast<std::uint64_t>((unix_seconds + kSecondsFrom1601To1970) * 10000000 + nanoseconds / 100);
  name.Add("unp").Decimal(static_cast<std::int64_t>(file_time >> 32));
  name.Decimal(static_cast<std::int64_t>(file_time & 0xFFFFFFFFU)).Add(".mdmp");
}

int WriteDumpFile(int fd, const ExceptionPointers* pointers, DumpLevel level, int maps_fd) noexcept {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return errno;
  DumpOut out(fd);
  WriteHeader(out, level);
  if (pointers != nullptr) {
    WriteException(out, *pointers);
    WriteRegisters(out, pointers->context);
  }
  if (level != DumpLevel::kMinimal) WriteBacktrace(out);
  if (level == DumpLevel::kFull) WriteMemoryMap(out, maps_fd);
  out.Write(kEnd);
  return out.error();
}

}  // namespace Veilpath::crash
