#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Windows facts the programs' logic branches on (version numbers, WOW64, file
// version resources) have no Linux counterpart; they come from a provider.
// Service and client read the same provider, so they report the same facts.
//
// The Linux default reports the Windows-equivalent version 10.0, build 19045,
// platform 2 (NT), product type workstation, no service pack, so that every
// branch for old Windows is false; IsWow64 is false (the service is a native
// process); GetProductInfo is absent; the processor architecture comes from
// uname (9 x86-64, 0 x86, 12 ARM64, 0xFFFF other); files carry no version
// resources, so every file version reads as absent. OsDescription is the
// PRETTY_NAME of /etc/os-release and uname's system, release and machine.
namespace kzr::base {

inline constexpr std::uint8_t kProductTypeWorkstation = 1;
inline constexpr std::uint32_t kPlatformWin32Nt = 2;
inline constexpr std::uint16_t kArchitectureX86 = 0;
inline constexpr std::uint16_t kArchitectureAmd64 = 9;
inline constexpr std::uint16_t kArchitectureArm64 = 12;
inline constexpr std::uint16_t kArchitectureUnknown = 0xFFFF;

// The operating-system version record (the extended form).
struct OsVersion {
  std::uint32_t MajorVersion = 0;
  std::uint32_t MinorVersion = 0;
  std::uint32_t BuildNumber = 0;
  std::uint32_t PlatformId = 0;
  std::wstring ServicePackText;
  std::uint16_t ServicePackMajor = 0;
  std::uint16_t ServicePackMinor = 0;
  std::uint16_t SuiteMask = 0;
  std::uint8_t ProductType = 0;
};

// The four 16-bit parts of a file's fixed version, most significant first.
using FileVersion = std::array<std::uint16_t, 4>;

class SystemInformation {
 public:
  virtual ~SystemInformation() = default;

  // The version as programs are told it; nullopt on failure, with the
  // thread's last error set.
  [[nodiscard]] virtual std::optional<OsVersion> ReportedOsVersion() const = 0;
  // The real version of the system, for reports.
  [[nodiscard]] virtual std::optional<OsVersion> RealOsVersion() const = 0;
  // nullopt on failure, with the thread's last error set.
  [[nodiscard]] virtual std::optional<bool> IsWow64Process() const = 0;
  // The GetProductInfo product type; nullopt when not available.
  [[nodiscard]] virtual std::optional<std::uint32_t> ProductInfo() const = 0;
  [[nodiscard]] virtual std::uint16_t NativeProcessorArchitecture() const = 0;
  // nullopt when the file has no version resource.
  [[nodiscard]] virtual std::optional<FileVersion> FileVersionOf(const std::filesystem::path& file) const = 0;
  // A short description of the running system for the log.
  [[nodiscard]] virtual std::wstring OsDescription() const = 0;
};

class LinuxSystemInformation final : public SystemInformation {
 public:
  [[nodiscard]] std::optional<OsVersion> ReportedOsVersion() const override;
  [[nodiscard]] std::optional<OsVersion> RealOsVersion() const override;
  [[nodiscard]] std::optional<bool> IsWow64Process() const override;
  [[nodiscard]] std::optional<std::uint32_t> ProductInfo() const override;
  [[nodiscard]] std::uint16_t NativeProcessorArchitecture() const override;
  [[nodiscard]] std::optional<FileVersion> FileVersionOf(const std::filesystem::path& file) const override;
  [[nodiscard]] std::wstring OsDescription() const override;
};

// The process-wide provider (the Linux default until another is installed).
std::shared_ptr<const SystemInformation> CurrentSystemInformation();

// Installs a provider (null restores the default); returns the previous one.
std::shared_ptr<const SystemInformation> InstallSystemInformation(std::shared_ptr<const SystemInformation> provider);

}  // namespace kzr::base
