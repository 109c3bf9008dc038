/*
 * Lets tests replace the system information that the engine code reads with answers of their own.
 * A test fills in a FakeSystemInformation and hands it to a ScopedSystemInformation, which
 * installs it until the scope ends. The test keeps its own shared pointer to the fake, so it can
 * change an answer while the fake is installed.
 */
#pragma once

#include "kzr/base/win32_error.h"
#include "service/engine/common/system_information.h"

#include <map>
#include <memory>

namespace Veilpath::testing {

// A provider whose answers tests set; a failure sets `error` as last error.
struct FakeSystemInformation final : SystemInformation {
  // Both versions start empty, so a test that sets neither gets the failure path; wow64 starts
  // with a valid false.
  std::optional<OsVersion> reported_version;
  std::optional<OsVersion> real_version;
  std::optional<bool> wow64 = false;
  std::optional<std::uint32_t> product_info;
  std::uint16_t architecture = kArchitectureAmd64;
  std::map<std::filesystem::path, FileVersion> file_versions;
  std::wstring description = L"fake system";
  std::uint32_t error = 5;

  [[nodiscard]] std::optional<OsVersion> ReportedOsVersion() const override { return Failing(reported_version); }
  [[nodiscard]] std::optional<OsVersion> RealOsVersion() const override { return Failing(real_version); }
  [[nodiscard]] std::optional<bool> IsWow64Process() const override { return Failing(wow64); }
  // Does not pass through Failing, so an empty answer here leaves the last error as it was.
  [[nodiscard]] std::optional<std::uint32_t> ProductInfo() const override { return product_info; }
  [[nodiscard]] std::uint16_t NativeProcessorArchitecture() const override { return architecture; }
  [[nodiscard]] std::optional<FileVersion> FileVersionOf(const std::filesystem::path& file) const override {
    const auto found = file_versions.find(file);
    if (found == file_versions.end()) return std::nullopt;
    return found->second;
  }
  [[nodiscard]] std::wstring OsDescription() const override { return description; }

  static OsVersion Version(std::uint32_t major, std::uint32_t minor, std::uint32_t build = 0) {
    OsVersion version;
    version.MajorVersion = major;
    version.MinorVersion = minor;
    version.BuildNumber = build;
    version.PlatformId = kPlatformWin32Nt;
    version.ProductType = kProductTypeWorkstation;
    return version;
  }

 private:
  // Touches the last error only when the value is empty; a successful answer does not clear an
  // older error.
  template <typename T>
  std::optional<T> Failing(const std::optional<T>& value) const {
    if (!value) kzr::win32::SetLastError(error);
    return value;
  }
};

// Installs a provider for the life of the scope.
class ScopedSystemInformation {
 public:
  // Keeps the provider that was installed before, so that the destructor can put it back. Nested
  // scopes must therefore end in reverse order, as local variables do.
  explicit ScopedSystemInformation(std::shared_ptr<const SystemInformation> provider)
      : previous_(InstallSystemInformation(std::move(provider))) {}
  ScopedSystemInformation(const ScopedSystemInformation&) = delete;
  ScopedSystemInformation& operator=(const ScopedSystemInformation&) = delete;
  ~ScopedSystemInformation() { InstallSystemInformation(previous_); }

 private:
  std::shared_ptr<const SystemInformation> previous_;
};

}  // namespace Veilpath::testing
