/*
 * Supplies the statistics tests with controlled inputs and with the exact report text those inputs
 * must give. The constructor fills sources and replaces the system information for as long as the
 * object lives. Since sources points at the object's own clock and Security Center, the object
 * must outlive every use of them and must stay where it was built. A change to an input here needs
 * the matching change in ExpectedBody.
 */
#pragma once

#include "kzr/base/hardware_id.h"
#include "kzr/exceptions/exceptions.h"
#include "platform/os/virtual_clock.h"
#include "service/engine/common/text_helpers.h"
#include "service/host/security/fake_security_center.h"
#include "service/host/security/security_probe.h"
#include "service/host/statistics/statistics_sources.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/common/fake_system_information.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace Veilpath::testing {

// Fixed inputs of a report: no antivirus installation, a known machine id,
// 64-bit Windows 7 SP1, two Windows Defender processes and one of Kaspersky,
// a process that cannot be looked at, and a Security Center with products.
class FixedStatistics {
 public:
  FixedStatistics() : system_(std::make_shared<FakeSystemInformation>()), scope_(system_) {
    OsVersion windows7 = FakeSystemInformation::Version(6, 1, 7601);
    windows7.ServicePackMajor = 1;
    system_->real_version = windows7;
    system_->wow64 = true;
    Veilpath::testing::WriteText(folder_.path() / "machine-id", "0123456789abcdef0123456789abcdef\n");
    sources.Registry = platform::registry::Store(folder_.path() / "registry");
    sources.MachineIdFile = folder_.path() / "machine-id";
    sources.Clock = &clock_;
    sources.Processes.Ids = [] { return std::vector<std::uint32_t>{1, 2, 3, 4, 5}; };
    // Ids 1 and 2 differ in letter case and path style, yet the report lists MsMpEng.exe once, so
    // names are matched without case and without repeats. Id 4 throws, and the report must simply
    // go on to the next process.
    sources.Processes.ImagePath = [](std::uint32_t id) -> std::wstring {
      switch (id) {
        case 1: return L"/opt/defender/MsMpEng.exe";
        case 2: return L"C:\\Program Files\\Windows Defender\\MSMPENG.EXE";
        case 3: return L"/opt/kaspersky/avp.exe";
        case 4: throw kzr::exceptions::error(5, "Cannot open process.");
        default: return L"/usr/bin/bash";
      }
    };
    using P = FakeSecurityCenter;
    center.namespaces[kSecurityCenterNamespace];
    auto& classes = center.namespaces[kSecurityCenter2Namespace].classes;
    // The line break inside the second name must vanish, giving "OtherAV", because the report puts
    // one key on each line.
    classes[L"AntiVirusProduct"] = {P::Product(L"Windows Defender", 0x61100), P::Product(L"Other\r\nAV", 0x1000)};
    classes[L"AntiSpywareProduct"] = {P::Product(L"Spy Sweeper", 0x1000)};
    sources.SecurityCenter = &center;
  }

  // What the report holds as midex for the machine id above.
  std::string Midex() const {
    // The id is computed from the same file with the library call, so the expected text follows
    // the file's content.
    kzr::base::HardwareGuid guid{};
    kzr::base::HardwareIdBytes id{};
    if (kzr::base::GetHardwareIdFrom(sources.MachineIdFile, guid, id) != 0) throw std::runtime_error("machine id");
    return HardwareIdToHex(id, false);
  }

  // The body the fixed inputs give, with backupver 1234 and event "Veilpath".
  std::string ExpectedBody() const {
    // The keys are in byte order, capitals before small letters, and the last line has no line
    // break. Build, edition and guid show their defaults because no installation is registered.
    return "RunningAVsNames=Kaspersky;WinDefender\n"
           "RunningAVsProcs=MsMpEng.exe;avp.exe\n"
           "SvcWscRunning=1\n"
           "WscAS=Spy Sweeper\n"
           "WscAV=Windows Defender,OtherAV\n"
           "WscFW=\n"
           "backupver=1234\n"
           "build=\n"
           "edition=0\n"
           "event=Veilpath\n"
           "guid=00000000-0000-0000-0000-000000000000\n"
           "midex=" +
           Midex() +
           "\n"
           "os=win,6,1,2,7601,1,1\n"
           "statsSendTime=1577836800\n"
           "statver=2.30";
  }

  TempFolder folder_;
  StatisticsSources sources;
  FakeSecurityCenter center;

 private:
  // Must stay declared before scope_, which is constructed from it; members are initialized in the
  // order of declaration.
  std::shared_ptr<FakeSystemInformation> system_;
  ScopedSystemInformation scope_;
  platform::os::VirtualClock clock_;
};

}  // namespace Veilpath::testing
