/*
 * Composes the log line that describes the operating system. The version numbers choose how the
 * edition is worked out: from product information for major version 6 and up, from suite and
 * product type for 5.1 and 5.2, and not at all otherwise. The text pieces bring their own spaces,
 * so they are joined without separators.
 */
#include "service/engine/backend/os_line.h"

#include "service/engine/common/os_version.h"
#include "service/engine/common/system_information.h"
#include "service/engine/common/vpn_exception.h"

#include <array>
#include <cstdint>
#include <utility>

namespace Veilpath {
namespace {

// A bit in SuiteMask, tested with a mask because other suite bits may be set too: 0x300 still
// counts as personal.
constexpr std::uint16_t kSuitePersonal = 0x200;

// Searched from the front by product number. Each text needs its space on both sides, since the
// build number comes directly before it and the architecture directly after.
constexpr std::array kProductTexts{
    std::pair{1u, L" Ultimate "},
    std::pair{2u, L" Home Basic "},
    std::pair{3u, L" Home Premium "},
    std::pair{4u, L" Enterprise "},
    std::pair{6u, L" Business "},
    std::pair{7u, L" Standard "},
    std::pair{8u, L" Datacenter "},
    std::pair{9u, L" Small Business Server "},
    std::pair{10u, L" Enterprise "},
    std::pair{11u, L" Starter "},
    std::pair{12u, L" Datacenter (core installation) "},
    std::pair{13u, L" Standard (core installation) "},
    std::pair{14u, L" Enterprise (core installation) "},
    std::pair{15u, L" Enterprise for Itanium-based Systems "},
    std::pair{17u, L" Web Server "},
    std::pair{18u, L" Cluster Server "},
    std::pair{25u, L" Small Business Server Premium "},
    std::pair{48u, L" Professional "},
};

std::wstring ProductText(std::uint32_t product) {
  for (const auto& [number, text] : kProductTexts) {
    if (number == product) return text;
  }
  // An unlisted product, such as 5, still yields one space, so the architecture does not run into
  // the build number.
  return L" ";
}

std::wstring ArchitectureText(std::uint16_t architecture) {
  if (architecture == kArchitectureAmd64) return L"x64 ";
  if (architecture == kArchitectureX86) return L"x86 ";
  // Other architectures add nothing, and the line keeps just the edition.
  return {};
}

// The edition and architecture part of the line.
std::wstring EditionText(const OsVersion& version, const SystemInformation& system) {
  if (version.MajorVersion >= 6) {
    // Without product information the whole part is left out.
    const auto product = system.ProductInfo();
    if (!product) return {};
    return ProductText(*product) + ArchitectureText(system.NativeProcessorArchitecture());
  }
  // Below 6 only major version 5 has edition texts; the Minor version then selects the rule.
  if (version.MajorVersion != 5) return {};
  if (version.MinorVersion == 1) {
    return (version.SuiteMask & kSuitePersonal) != 0 ? L" x86 Home " : L" x86 Professional ";
  }
  // Version 5.2 gets a text only when it is a workstation on x64; other 5.2 systems fall through
  // to the empty text.
  if (version.MinorVersion == 2 && version.ProductType == kProductTypeWorkstation &&
      system.NativeProcessorArchitecture() == kArchitectureAmd64) {
    return L" x64 Professional ";
  }
  return {};
}

}  // namespace

std::optional<std::wstring> OperatingSystemLine(const std::wstring& build_description) {
  try {
    const OsVersion version = GetOsVersion();
    const auto system = CurrentSystemInformation();
    // For 6.1.7601 with product 48 on x64, no service-pack text and an empty description, this
    // gives "| win: 6.1.7601 Professional x64 ".
    return L"| win: " + std::to_wstring(version.MajorVersion) + L"." + std::to_wstring(version.MinorVersion) + L"." +
           std::to_wstring(version.BuildNumber) + EditionText(version, *system) + version.ServicePackText +
           build_description;
  } catch (const VpnException&) {
    return std::nullopt;
  }
}

}  // namespace Veilpath
