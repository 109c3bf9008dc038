/*
 * Reads product instances from the Security Center's two namespaces and condenses them.
 * QuerySecurityCenterProducts connects to each namespace and has EnumerateSecurityProducts turn
 * the property maps of each selected kind into records; ListSecurityProducts filters these records
 * and GetAntivirusSummary reduces them to five numbers. The last two gather into locals and write
 * to the caller's object only after the query succeeded, while the first two append straight to
 * the caller's list.
 */
#include "service/host/security/security_probe.h"

#include "service/engine/common/system_information.h"
#include "service/host/security/guid_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace Veilpath {
namespace {

// The order of the rows is the order of the kinds within each namespace's part of the list.
constexpr std::array<std::pair<std::uint32_t, const wchar_t*>, 3> kClasses{{
    {kAntiSpywareProduct, L"AntiSpywareProduct"},
    {kAntiVirusProduct, L"AntiVirusProduct"},
    {kFirewallProduct, L"FirewallProduct"},
}};

// The state nibble: bits 12-15 of productState.
constexpr std::uint32_t StateNibble(std::int32_t product_state) {
  // Made unsigned before the shift so that no sign bits move in. 0x61100 >> 12 is 0x61, whose low
  // nibble is 1; the -1 of an unreadable state gives 15.
  return (static_cast<std::uint32_t>(product_state) >> 12) & 0xF;
}
constexpr std::uint32_t kNibbleFour = 4;
constexpr std::uint32_t kNibbleOne = 1;

// 0 and the text (cut to its first 256 characters), the property's absence,
// or 1630 for a value that is not text.
std::int32_t ReadText(const SecurityCenterInstance& instance, std::wstring_view name, std::wstring& out) {
  const auto found = instance.find(name);
  if (found == instance.end()) return kPropertyNotFound;
  // A null value (std::monostate) is present but not text, so it gives 1630 rather than
  // kPropertyNotFound. `out` keeps its content in both cases.
  const auto* text = std::get_if<std::wstring>(&found->second);
  if (text == nullptr) return kPropertyNotText;
  out = text->substr(0, kMaxProductText);
  return 0;
}

// An unsigned value keeps its bit pattern through the cast, which is what StateNibble reads. A
// 64-bit integer gives -1 even when its value would fit.
std::int32_t ProductState(const SecurityCenterInstance& instance) {
  const auto found = instance.find(std::wstring_view(L"productState"));
  if (found == instance.end()) return -1;
  if (const auto* value = std::get_if<std::int32_t>(&found->second)) return *value;
  if (const auto* value = std::get_if<std::uint32_t>(&found->second)) return static_cast<std::int32_t>(*value);
  return -1;
}

// Antispyware is not asked for on the systems of major version 5.
bool SkipsAntiSpyware() {
  const std::optional<OsVersion> version = CurrentSystemInformation()->ReportedOsVersion();
  return version && version->MajorVersion == 5;
}

}  // namespace

std::int32_t EnumerateSecurityProducts(const SecurityCenterNamespace& services, std::uint32_t type,
                                       std::vector<SecurityProduct>& list) {
  // A skipped kind counts as a success without products, so that a query for several kinds goes on
  // to the next one.
  if (type == kAntiSpywareProduct && SkipsAntiSpyware()) return 0;
  // The match is exact, so `type` must be a single kind: 3, two kinds at once, finds no row and
  // gives 50.
  const auto known =
      std::find_if(kClasses.begin(), kClasses.end(), [type](const auto& kind) { return kind.first == type; });
  if (known == kClasses.end()) return kUnknownProductKind;
  std::vector<SecurityCenterInstance> instances;
  if (const std::int32_t result = services.Instances(known->second, instances); result != 0) return result;

  for (const SecurityCenterInstance& instance : instances) {
    SecurityProduct product;
    product.Type = type;
    // Optional properties drop their result and leave the field empty. The display name and the
    // GUID are required: one bad instance ends the enumeration, with the products before it
    // already in the list.
    static_cast<void>(ReadText(instance, L"companyName", product.companyName));
    if (const std::int32_t result = ReadText(instance, L"displayName", product.displayName); result != 0) return result;
    std::wstring guid;
    if (const std::int32_t result = ReadText(instance, L"instanceGuid", guid); result != 0) return result;
    if (const std::int32_t result = GuidFromText(guid, product.instanceGuid); result != 0) return result;
    static_cast<void>(ReadText(instance, L"pathToSignedProductExe", product.pathToSignedProductExe));
    static_cast<void>(ReadText(instance, L"pathToSignedReportingExe", product.pathToSignedReportingExe));
    static_cast<void>(ReadText(instance, L"versionNumber", product.versionNumber));
    product.productState = ProductState(instance);
    list.push_back(std::move(product));
  }
  return 0;
}

std::int32_t QuerySecurityCenterProducts(std::vector<SecurityProduct>& list, std::uint32_t kind,
                                         const SecurityCenterSource& source) {
  // Nothing merges the two namespaces, so a product registered in both is listed twice.
  for (const wchar_t* name : {kSecurityCenterNamespace, kSecurityCenter2Namespace}) {
    std::unique_ptr<const SecurityCenterNamespace> services;
    if (const std::int32_t result = source.Connect(name, services); result != 0) return result;
    for (const auto& [type, class_name] : kClasses) {
      if ((kind & type) == 0) continue;
      if (const std::int32_t result = EnumerateSecurityProducts(*services, type, list); result != 0) return result;
    }
  }
  return 0;
}

std::int32_t ListSecurityProducts(std::uint32_t mask, ProductFilter filter, std::vector<SecurityProduct>& out,
                                  const SecurityCenterSource& source) {
  std::vector<SecurityProduct> found;
  // All kinds are queried whatever the mask says, so a failure in a kind outside the mask is
  // returned too.
  if (const std::int32_t result = QuerySecurityCenterProducts(found, kAllProductKinds, source); result != 0) {
    return result;
  }
  out.clear();
  std::uint32_t listed_kinds = 0;
  for (SecurityProduct& product : found) {
    if ((mask & product.Type) == 0) continue;
    const bool ours = product.displayName.find(L"quorv!") != std::wstring::npos;
    if ((filter == ProductFilter::kQuorvOnly && !ours) || (filter == ProductFilter::kOthersOnly && ours)) continue;
    listed_kinds |= product.Type;
    out.push_back(std::move(product));
  }
  // Bits beyond the three kinds are cut off, since no product could ever satisfy them. With mask 6
  // and only an antivirus product passing the filter, listed_kinds is 2 against 6, which gives
  // 259; mask 0 gives 0.
  const std::uint32_t wanted = mask & kAllProductKinds;
  if (listed_kinds == wanted) return 0;
  return listed_kinds != 0 ? kSomeKindsListed : kNoKindListed;
}

std::int32_t GetAntivirusSummary(AntivirusSummary& summary, const SecurityCenterSource& source) {
  std::vector<SecurityProduct> products;
  if (const std::int32_t result = QuerySecurityCenterProducts(products, kAntiVirusProduct, source); result != 0) {
    return result;
  }
  AntivirusSummary found;
  // For a named product the last entry wins, but a 1 in OtherAntivirus stays: other products with
  // the nibbles 4, 1 and 4 take it to 2, then 1, and leave it there.
  for (const SecurityProduct& product : products) {
    const std::uint32_t nibble = StateNibble(product.productState);
    const std::uint32_t by_nibble = nibble == kNibbleFour ? 2 : 1;
    const std::wstring& name = product.displayName;
    if (name == L"quorv! Antivirus") {
      found.QuorvAntivirus = by_nibble;
    } else if (name == L"Windows Defender") {
      // Defender is judged by a different nibble than the rest: a state with nibble 0 gives 2 here
      // but 1 for the others, and so does the -1 of an unreadable state.
      found.WindowsDefender = nibble == kNibbleOne ? 1 : 2;
    } else if (name == L"Norton Security") {
      found.Norton = by_nibble;
    } else if (name.starts_with(L"McAfee")) {
      found.McAfee = by_nibble;
    } else if (found.OtherAntivirus != 1) {
      found.OtherAntivirus = by_nibble;
    }
  }
  summary = found;
  return 0;
}

}  // namespace Veilpath
