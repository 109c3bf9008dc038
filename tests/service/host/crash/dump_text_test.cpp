/*
 * Checks crash reporting without a real crash, from the mapping of signals to exception codes,
 * through the fixed-size text builder, to the name and contents of a dump. The dump tests fill in
 * a siginfo_t by hand, hand it with the signal number to WriteDumpFile over an open descriptor,
 * then read the file back by its path and look for exact lines.
 */
#include "platform/os/unique_fd.h"
#include "service/host/crash/dump_writer.h"
#include "service/host/crash/exception_codes.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace Veilpath::testing {
namespace {

TEST(ExceptionCodes, CrashSignalsReadAsTheSystemsExceptionCodes) {
  // The signal code matters as well as the signal: SIGBUS gives 0x80000002 for BUS_ADRALN but
  // 0xC0000006 for BUS_ADRERR, while both SIGSEGV fault codes give the same result. SIGTERM has no
  // exception code and reads 0.
  const struct {
    int signal;
    int signal_code;
    std::uint32_t code;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0xC0000005},
      {SIGSEGV, SEGV_ACCERR, 0xC0000005},
      {SIGBUS, BUS_ADRALN, 0x80000002},
      {SIGBUS, BUS_ADRERR, 0xC0000006},
      {SIGILL, ILL_ILLOPC, 0xC000001D},
      {SIGILL, ILL_PRVOPC, 0xC0000096},
      {SIGFPE, FPE_INTDIV, 0xC0000094},
      {SIGFPE, FPE_FLTDIV, 0xC000008E},
      {SIGFPE, FPE_FLTINV, 0xC0000090},
      {SIGFPE, FPE_INTOVF, 0xC0000095},
      {SIGFPE, FPE_FLTOVF, 0xC0000091},
      {SIGFPE, FPE_FLTUND, 0xC0000093},
      {SIGFPE, FPE_FLTRES, 0xC000008F},
      {SIGFPE, FPE_FLTSUB, 0xC000008C},
      {SIGILL, ILL_PRVREG, 0xC0000096},
      // Sent by a process: no kind of fault, the signal's general code.
      {SIGFPE, SI_USER, 0xC0000090},
      {SIGBUS, SI_QUEUE, 0xC0000006},
      {SIGILL, SI_TKILL, 0xC000001D},
      {SIGSEGV, SI_USER, 0xC0000005},
      {SIGABRT, SI_TKILL, 0xC0000409},
      {SIGTERM, SI_USER, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExceptionCodeFromSignal(c.signal, c.signal_code), c.code) << c.signal << "/" << c.signal_code;
  }
}

TEST(CrashText, FormatsWithoutAllocatingAndCutsWhatDoesNotFit) {
  crash::CrashText text;
  // Hex without a width prints just the digits it needs; with width 8 it pads 0x2a to 0000002a.
  text.Add("Code=").Hex(0xC0000005).Add(" ").Hex(0x2a, 8).Add(" ").Decimal(-42).Add(" ").Decimal(0);
  EXPECT_EQ(text.view(), "Code=c0000005 0000002a -42 0");

  crash::CrashText full;
  // 1000 characters are offered and 511 kept: 51 whole pieces make 510 and the next gives only its
  // first digit, so a piece that does not fit is cut, not refused.
  for (int i = 0; i < 100; ++i) full.Add("0123456789");
  EXPECT_EQ(full.view().size(), 511U);
}

TEST(DumpFile, NameCarriesTheFileTimeInTwoHalves) {
  crash::CrashText name;
  // The interval count is split into 32-bit halves, printed in decimal with the high one first and
  // no separator: 116444736000000000 is 27111902 * 2^32 + 3577643008.
  crash::AppendDumpFileName(name, 0, 0);  // 1970: 116444736000000000 intervals since 1601
  EXPECT_EQ(name.view(), "unp271119023577643008.mdmp");
  crash::CrashText later;
  // The nanoseconds are cut to 1234567 whole intervals of 100 ns, which drops the final 89. The
  // halves are 30785590 and 1763169927.
  crash::AppendDumpFileName(later, 1577836800, 123456789);  // 2020-01-01 + 0.123456789 s
  EXPECT_EQ(later.view(), "unp307855901763169927.mdmp");
}

TEST(DumpFile, LevelsLeaveOutTheMemoryMapThenTheBacktrace) {
  Veilpath::testing::TempFolder folder;
  const platform::os::UniqueFd maps(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
  siginfo_t info{};
  // si_signo stays 0 here, so the "signal 11" line expected below has to come from the number in
  // ExceptionPointers.
  info.si_code = SEGV_MAPERR;
  const ExceptionPointers pointers{SIGSEGV, &info, nullptr};
  const struct {
    crash::DumpLevel level;
    bool backtrace;
    bool maps;
  } cases[] = {{crash::DumpLevel::kFull, true, true},
               {crash::DumpLevel::kReduced, true, false},
               {crash::DumpLevel::kMinimal, false, false}};
  const auto file = folder.path() / "dump";
  const platform::os::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // All rows write through one descriptor, the fullest level first. A shorter dump would leave the
  // tail of the longer one behind it unless the writer cuts the file.
  for (const auto& c : cases) {
    ASSERT_EQ(crash::WriteDumpFile(fd.get(), &pointers, c.level, maps.get()), 0);
    const std::string dump = Veilpath::testing::ReadText(file);
    EXPECT_TRUE(dump.starts_with("VeilpathCrashDump 1\nlevel " + std::to_string(static_cast<int>(c.level)) + "\n"));
    EXPECT_NE(dump.find("[exception]\nsignal 11\nsignal_code 1\ncode c0000005\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("[backtrace]\n") != std::string::npos, c.backtrace);
    EXPECT_EQ(dump.find("[maps]\n") != std::string::npos, c.maps);
    // Each try replaces the one before.
    EXPECT_EQ(dump.find("VeilpathCrashDump", 1), std::string::npos);
    EXPECT_TRUE(dump.ends_with("[end]\n"));
  }
}

TEST(DumpFile, FaultAddressIsWhatTheFaultTouchedOrTheSender) {
  Veilpath::testing::TempFolder folder;
  const auto file = folder.path() / "dump";
  const platform::os::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  const struct {
    int signal;
    int signal_code;
    std::uintptr_t address;  // a fault's
    pid_t pid;               // a sender's
    uid_t uid;
    // Sixteen hex digits. For a sender the uid fills the upper 32 bits and the pid the lower: uid
    // 1000 is 0x3e8, so with pid 0x1234 the text is 000003e800001234.
    const char* written;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0xdeadbeef, 0, 0, "00000000deadbeef"},
      {SIGSEGV, SI_KERNEL, 0, 0, 0, "0000000000000000"},
      {SIGBUS, BUS_ADRERR, 0x7f0000001000, 0, 0, "00007f0000001000"},
      {SIGABRT, SI_TKILL, 0, 0x1234, 1000, "000003e800001234"},
      {SIGSEGV, SI_USER, 0, 77, 0, "000000000000004d"},
      {SIGBUS, SI_QUEUE, 0, 0x7fffffff, 0xfffffffe, "fffffffe7fffffff"},
  };
  for (const auto& c : cases) {
    siginfo_t info{};
    info.si_signo = c.signal;
    info.si_code = c.signal_code;
    // On Linux si_addr shares storage with si_pid and si_uid, so just the fields that fit the code
    // are set; filling in both would overwrite one with the other. SI_KERNEL is positive and
    // counts as a fault, while SI_USER, SI_TKILL and SI_QUEUE are zero or negative.
    if (c.signal_code > 0) {
      info.si_addr = reinterpret_cast<void*>(c.address);
    } else {
      info.si_pid = c.pid;
      info.si_uid = c.uid;
    }
    const ExceptionPointers pointers{c.signal, &info, nullptr};
    ASSERT_EQ(crash::WriteDumpFile(fd.get(), &pointers, crash::DumpLevel::kMinimal, -1), 0);
    const std::string dump = Veilpath::testing::ReadText(file);
    EXPECT_NE(dump.find(std::string("\nfault_address ") + c.written + "\n"), std::string::npos)
        << c.signal << "/" << c.signal_code << ": " << dump;
  }
}

}  // namespace
}  // namespace Veilpath::testing
