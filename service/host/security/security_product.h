#pragma once

#include <array>
#include <cstdint>
#include <string>

// What the Security Center knows of one installed security product.
namespace Veilpath {

// Product kinds, also used as a mask.
enum ProductKind : std::uint32_t {
  kAntiSpywareProduct = 1,
  kAntiVirusProduct = 2,
  kFirewallProduct = 4,
  kAllProductKinds = 7,
};

struct Guid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};
  bool operator==(const Guid&) const = default;
};

struct SecurityProduct {
  std::uint32_t Type = 0;  // one ProductKind
  std::wstring companyName;
  std::wstring displayName;
  Guid instanceGuid;
  std::wstring pathToSignedProductExe;
  std::wstring pathToSignedReportingExe;
  std::wstring versionNumber;
  std::int32_t productState = -1;  // -1 when the value was not a 32-bit integer
};

// Texts longer than this are cut.
inline constexpr std::size_t kMaxProductText = 256;

// Five values about the installed antivirus products: 0 absent, 1 and 2 as
// the probe's table says.
struct AntivirusSummary {
  std::uint32_t QuorvAntivirus = 0;
  std::uint32_t Norton = 0;
  std::uint32_t McAfee = 0;
  std::uint32_t OtherAntivirus = 0;
  std::uint32_t WindowsDefender = 0;
  bool operator==(const AntivirusSummary&) const = default;
};

}  // namespace Veilpath
