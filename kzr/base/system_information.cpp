/*
 * Answers questions about the operating system through a provider that can be exchanged while the
 * process runs. The Linux provider, installed by default, gives fixed answers for the Windows
 * facts and reads the processor and the description from uname and /etc/os-release. Callers hold a
 * shared pointer, so a provider in use stays alive after another has replaced it.
 */
#include "kzr/base/system_information.h"

#include "kzr/base/installed_slot.h"
#include "platform/os/utf8.h"

#include <sys/utsname.h>

#include <fstream>
#include <string_view>
#include <utility>

namespace kzr::base {
namespace {

constexpr std::uint32_t kWindows10Build = 19045;

// Built on first use with the Linux provider inside, so Get has one to return before any install.
InstalledSlot<const SystemInformation>& Installed() {
  static InstalledSlot<const SystemInformation> installed(std::make_shared<LinuxSystemInformation>());
  return installed;
}

std::string PrettyOsName() {
  std::ifstream release("/etc/os-release");
  constexpr std::string_view kKey = "PRETTY_NAME=";
  for (std::string line; std::getline(release, line);) {
    if (!line.starts_with(kKey)) continue;
    std::string value = line.substr(kKey.size());
    // Takes off one matching pair of quotes: 'A 1' in quotes becomes A 1. The size check keeps a
    // lone quote from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  // Reached when the file cannot be read or has no such line.
  return "Linux";
}

}  // namespace

std::optional<OsVersion> LinuxSystemInformation::ReportedOsVersion() const {
  OsVersion version;
  version.MajorVersion = 10;
  version.MinorVersion = 0;
  version.BuildNumber = kWindows10Build;
  version.PlatformId = kPlatformWin32Nt;
  version.ProductType = kProductTypeWorkstation;
  return version;
}

std::optional<OsVersion> LinuxSystemInformation::RealOsVersion() const { return ReportedOsVersion(); }

std::optional<bool> LinuxSystemInformation::IsWow64Process() const { return false; }

std::optional<std::uint32_t> LinuxSystemInformation::ProductInfo() const { return std::nullopt; }

std::uint16_t LinuxSystemInformation::NativeProcessorArchitecture() const {
  utsname names{};
  if (::uname(&names) != 0) return kArchitectureUnknown;
  const std::string_view machine = names.machine;
  if (machine == "x86_64") return kArchitectureAmd64;
  if (machine == "aarch64") return kArchitectureArm64;
  // The second character is free, so i386 and i686 both match.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return kArchitectureX86;
  return kArchitectureUnknown;
}

std::optional<FileVersion> LinuxSystemInformation::FileVersionOf(const std::filesystem::path&) const {
  return std::nullopt;
}

std::wstring LinuxSystemInformation::OsDescription() const {
  std::string text = PrettyOsName();
  utsname names{};
  // If uname fails, the text is the name alone.
  if (::uname(&names) == 0) {
    text += std::string(", ") + names.sysname + " " + names.release + " " + names.machine;
  }
  return platform::os::WideFromUtf8(text);
}

std::shared_ptr<const SystemInformation> CurrentSystemInformation() { return Installed().Get(); }

std::shared_ptr<const SystemInformation> InstallSystemInformation(std::shared_ptr<const SystemInformation> provider) {
  if (!provider) provider = std::make_shared<LinuxSystemInformation>();
  return Installed().Exchange(std::move(provider));
}

}  // namespace kzr::base
