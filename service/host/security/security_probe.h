#pragma once

#include "service/host/security/security_center_source.h"
#include "service/host/security/security_product.h"

#include <cstdint>
#include <vector>

// Which antivirus, antispyware and firewall products the Security Center
// knows. Every result is 0 or the failure of the source, a GUID or a property
// (1630: a text property that is not text); nothing is logged.
namespace Veilpath {

inline constexpr wchar_t kSecurityCenterNamespace[] = L"\\\\.\\root\\SecurityCenter";
inline constexpr wchar_t kSecurityCenter2Namespace[] = L"\\\\.\\root\\SecurityCenter2";

inline constexpr std::int32_t kUnknownProductKind = 50;
inline constexpr std::int32_t kPropertyNotText = 1630;
inline constexpr std::int32_t kSomeKindsListed = 259;
inline constexpr std::int32_t kNoKindListed = 1168;

enum class ProductFilter : std::uint32_t {
  kQuorvOnly = 0,  // displayName contains "quorv!"
  kOthersOnly = 1,
  kAll = 2,
};

// Appends the products of the kinds `kind` selects (a ProductKind or
// kAllProductKinds) from both namespaces in turn. The first failure ends the
// query and is returned; what was found before it stays in the list.
std::int32_t QuerySecurityCenterProducts(std::vector<SecurityProduct>& list, std::uint32_t kind,
                                         const SecurityCenterSource& source = DefaultSecurityCenter());

// Appends the products of one kind from one namespace; 50 for an unknown kind.
std::int32_t EnumerateSecurityProducts(const SecurityCenterNamespace& services, std::uint32_t type,
                                       std::vector<SecurityProduct>& list);

// The products of the kinds of `mask` that pass the filter, in list order.
// 0 when every kind of the mask has one, 259 when only some, 1168 when none;
// a failed query is returned and `out` left as it was.
std::int32_t ListSecurityProducts(std::uint32_t mask, ProductFilter filter, std::vector<SecurityProduct>& out,
                                  const SecurityCenterSource& source = DefaultSecurityCenter());

// The summary of the installed antivirus products. When the probe fails the
// summary is left as it was and the failure returned: a summary of zeros then
// means "not known", not "no protection", and the caller must tell the two apart.
[[nodiscard]] std::int32_t GetAntivirusSummary(AntivirusSummary& summary,
                                               const SecurityCenterSource& source = DefaultSecurityCenter());

}  // namespace Veilpath
