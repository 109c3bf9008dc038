/*
 * Checks the Security Center probe against in-memory fakes: how antivirus products become a
 * summary, how single product records are read, how lists are filtered, and how GUID text is
 * parsed. A fake maps namespaces to classes and classes to product instances, so a test case is
 * mostly the data the probe will read. Both the return code and the output argument are compared,
 * because the functions differ in what they leave behind on failure: ListSecurityProducts keeps
 * the caller's list when a namespace is missing, while the lower-level calls keep the products
 * read before the error.
 */
#include "service/host/security/security_probe.h"

#include "service/host/security/fake_security_center.h"
#include "service/host/security/guid_text.h"
#include "tests/service/engine/common/fake_system_information.h"

#include <gtest/gtest.h>

#include <memory>

namespace Veilpath::testing {
namespace {

constexpr std::int32_t kOn = 0x1000;   // state nibble 1
constexpr std::int32_t kOff = 0x4000;  // state nibble 4

// Both namespaces there; the second holds the given antivirus products.
FakeSecurityCenter WithAntivirus(std::vector<SecurityCenterInstance> products) {
  FakeSecurityCenter center;
  // The bare operator[] inserts an empty namespace, so it exists but holds no products; a missing
  // namespace is an error, not an empty result.
  center.namespaces[kSecurityCenterNamespace];
  center.namespaces[kSecurityCenter2Namespace].classes[L"AntiVirusProduct"] = std::move(products);
  return center;
}

TEST(AntivirusSummary, ClassifiesTheProductsByNameAndStateNibble) {
  using P = FakeSecurityCenter;
  // The state nibble is bits 12 to 15. 0x4000 has nibble 4 and is expected as 2; 0x1000 has nibble
  // 1 and is expected as 1. A state read as -1 has nibble 15 and still gives 1, so only the 2
  // depends on an exact nibble here. For a named vendor the last product wins, but among the
  // others a single 1 beats any 2, whatever the order.
  const struct {
    const char* name;
    std::vector<SecurityCenterInstance> products;
    AntivirusSummary expected;
  } cases[] = {
      {"none", {}, {}},
      {"defender on", {P::Product(L"Windows Defender", kOn)}, {.WindowsDefender = 1}},
      {"defender off", {P::Product(L"Windows Defender", kOff)}, {.WindowsDefender = 2}},
      {"McAfee prefix, nibble 4", {P::Product(L"McAfee Endpoint Security", kOff)}, {.McAfee = 2}},
      {"ours on", {P::Product(L"quorv! Antivirus", kOn)}, {.QuorvAntivirus = 1}},
      {"ours off", {P::Product(L"quorv! Antivirus", kOff)}, {.QuorvAntivirus = 2}},
      {"norton twice: the last counts",
       {P::Product(L"Norton Security", kOn), P::Product(L"Norton Security", kOff)},
       {.Norton = 2}},
      {"others 1 then 4", {P::Product(L"A", kOn), P::Product(L"B", kOff)}, {.OtherAntivirus = 1}},
      {"others 4 then 1", {P::Product(L"B", kOff), P::Product(L"A", kOn)}, {.OtherAntivirus = 1}},
      {"others all 4", {P::Product(L"A", kOff), P::Product(L"B", kOff)}, {.OtherAntivirus = 2}},
      {"names are case-sensitive",
       {P::Product(L"windows defender", kOn), P::Product(L"mcafee", kOff)},
       {.OtherAntivirus = 1}},
      {"state that is no integer reads as -1", {P::Product(L"McAfee", std::wstring(L"4096"))}, {.McAfee = 1}},
      {"unsigned state", {P::Product(L"Norton Security", std::uint32_t{0x4000})}, {.Norton = 2}},
  };
  for (const auto& c : cases) {
    // No case names a 9, so a field that the probe forgets to reset shows up in the comparison.
    AntivirusSummary summary{9, 9, 9, 9, 9};
    EXPECT_EQ(GetAntivirusSummary(summary, WithAntivirus(c.products)), 0) << c.name;
    EXPECT_EQ(summary, c.expected) << c.name;
  }
}

TEST(AntivirusSummary, FailedProbeKeepsTheValuesAndSaysSo) {
  // The first namespace holds a product, the second is missing: the Linux
  // default fails on the first.
  FakeSecurityCenter center;
  center.namespaces[kSecurityCenterNamespace].classes[L"AntiVirusProduct"] = {
      FakeSecurityCenter::Product(L"Windows Defender", kOn)};
  // The values are mostly nonzero, so a summary that was cleared before the failure would no
  // longer match.
  const AntivirusSummary before{1, 2, 0, 1, 2};
  // The cast gives both list elements the same pointer type; a braced list of two different types
  // cannot be looped over.
  for (const SecurityCenterSource* source :
       {static_cast<const SecurityCenterSource*>(&center), &DefaultSecurityCenter()}) {
    AntivirusSummary summary = before;
    EXPECT_EQ(GetAntivirusSummary(summary, *source), kInvalidNamespace);
    EXPECT_EQ(summary, before);

    std::vector<SecurityProduct> listed(1);
    EXPECT_EQ(ListSecurityProducts(kAllProductKinds, ProductFilter::kAll, listed, *source), kInvalidNamespace);
    EXPECT_EQ(listed.size(), 1U);  // untouched
  }
  // This call adds products as it goes, so an error can come with a partly filled list. Callers
  // have to check the result before taking the list as complete.
  std::vector<SecurityProduct> found;
  EXPECT_EQ(QuerySecurityCenterProducts(found, kAllProductKinds, center), kInvalidNamespace);
  ASSERT_EQ(found.size(), 1U);  // the first namespace's products stay
  EXPECT_EQ(found[0].displayName, L"Windows Defender");
}

TEST(SecurityProducts, ReadsEveryFieldAndStopsAtTheFirstBadRequiredOne) {
  using P = FakeSecurityCenter;
  // A valid record at the limits: texts of 300 and 257 characters are both cut to 256, the second
  // being just one too long, and the missing versionNumber reads as empty text instead of an
  // error. The GUID mixes upper and lower case, which makes no difference to its value.
  SecurityCenterInstance long_names =
      P::Product(std::wstring(300, L'n'), kOn, L"{12345678-9abc-DEF0-1234-56789ABCDEF0}");
  long_names[L"companyName"] = std::wstring(257, L'c');
  long_names.erase(L"versionNumber");
  SecurityCenterInstance no_name = P::Product(L"x", kOn);
  no_name.erase(L"displayName");
  SecurityCenterInstance number_name = P::Product(L"x", kOn);
  number_name[L"displayName"] = std::int32_t{5};
  // The property is present but has no value. That counts as not being text, whereas an erased
  // property gives kPropertyNotFound.
  SecurityCenterInstance null_name = P::Product(L"x", kOn);
  null_name[L"displayName"] = std::monostate{};
  const struct {
    const char* name;
    SecurityCenterInstance second;
    std::int32_t result;
  } cases[] = {
      {"all good", P::Product(L"y", kOff), 0},
      {"missing displayName", no_name, kPropertyNotFound},
      {"displayName not text", number_name, kPropertyNotText},
      {"displayName null", null_name, kPropertyNotText},
      {"bad GUID", P::Product(L"x", kOn, L"12345678-9abc-def0-1234-56789abcdef0"), kInvalidArgument},
  };
  for (const auto& c : cases) {
    FakeSecurityCenter::Namespace services;
    services.classes[L"FirewallProduct"] = {long_names, c.second};
    std::vector<SecurityProduct> list;
    EXPECT_EQ(EnumerateSecurityProducts(services, kFirewallProduct, list), c.result) << c.name;
    // The bad record comes second, so a failure leaves exactly the first one: a record that fails
    // is not added half-read. The assertion also has to stop the test before list[0] is used on an
    // empty list.
    ASSERT_EQ(list.size(), c.result == 0 ? 2U : 1U) << c.name;
    const SecurityProduct& first = list[0];
    EXPECT_EQ(first.Type, kFirewallProduct);
    EXPECT_EQ(first.displayName, std::wstring(256, L'n'));
    EXPECT_EQ(first.companyName, std::wstring(256, L'c'));
    EXPECT_EQ(first.versionNumber, L"");
    EXPECT_EQ(first.productState, kOn);
    // The parentheses around the expected Guid keep the preprocessor from splitting the macro
    // argument at the commas inside the braces.
    EXPECT_EQ(first.instanceGuid, (Guid{0x12345678, 0x9abc, 0xdef0, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}}));
  }
}

TEST(SecurityProducts, KindsClassesAndOldSystems) {
  FakeSecurityCenter::Namespace services;
  services.classes[L"AntiSpywareProduct"] = {FakeSecurityCenter::Product(L"spy", kOn)};
  services.failing_classes[L"AntiVirusProduct"] = kInvalidClass;
  std::vector<SecurityProduct> list;
  // The kind 3 gets an error code of its own, while the failure set for the antivirus class comes
  // back unchanged. The size of 1 after the third call shows that neither failing call added
  // anything.
  EXPECT_EQ(EnumerateSecurityProducts(services, 3, list), kUnknownProductKind);
  EXPECT_EQ(EnumerateSecurityProducts(services, kAntiVirusProduct, list), kInvalidClass);
  EXPECT_EQ(EnumerateSecurityProducts(services, kAntiSpywareProduct, list), 0);
  EXPECT_EQ(list.size(), 1U);

  auto old_system = std::make_shared<FakeSystemInformation>();
  // On version 5.1 the same services that just gave one product give none, and the call still
  // succeeds. The list is cleared first, since the earlier product would otherwise hide this.
  old_system->reported_version = FakeSystemInformation::Version(5, 1);
  const ScopedSystemInformation scope(old_system);
  list.clear();
  EXPECT_EQ(EnumerateSecurityProducts(services, kAntiSpywareProduct, list), 0);
  EXPECT_TRUE(list.empty());
}

TEST(SecurityProducts, ListKeepsTheMaskAndFilterAndTellsHowManyKindsItFound) {
  using P = FakeSecurityCenter;
  FakeSecurityCenter center = WithAntivirus({P::Product(L"quorv! Antivirus", kOn), P::Product(L"Other AV", kOn)});
  center.namespaces[kSecurityCenter2Namespace].classes[L"FirewallProduct"] = {P::Product(L"quorv! Firewall", kOn)};
  // The result tells how many of the requested kinds still have a product after filtering. With
  // kOthersOnly, antivirus keeps "Other AV" but the firewall kind loses its only product, hence
  // kSomeKindsListed. The antispyware class is absent from the fake, which counts as nothing
  // found, not as an error.
  const struct {
    std::uint32_t mask;
    ProductFilter filter;
    std::int32_t result;
    std::vector<std::wstring> names;
  } cases[] = {
      {kAntiVirusProduct, ProductFilter::kAll, 0, {L"quorv! Antivirus", L"Other AV"}},
      {kAntiVirusProduct | kFirewallProduct, ProductFilter::kQuorvOnly, 0, {L"quorv! Antivirus", L"quorv! Firewall"}},
      {kAntiVirusProduct | kFirewallProduct, ProductFilter::kOthersOnly, kSomeKindsListed, {L"Other AV"}},
      {kAntiSpywareProduct, ProductFilter::kAll, kNoKindListed, {}},
  };
  for (const auto& c : cases) {
    std::vector<SecurityProduct> out(3);  // cleared first
    EXPECT_EQ(ListSecurityProducts(c.mask, c.filter, out, center), c.result) << c.mask;
    std::vector<std::wstring> names;
    for (const auto& product : out) names.push_back(product.displayName);
    EXPECT_EQ(names, c.names) << c.mask;
  }
}

TEST(GuidText, ReadsOnlyTheBracedForm) {
  Guid guid;
  EXPECT_EQ(GuidFromText(L"{00000001-0002-0003-0405-060708090a0B}", guid), 0);
  EXPECT_EQ(guid, (Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 0x0a, 0x0b}}));
  // Apart from the empty text, these lack the braces, lack the closing one, hold a digit that is
  // not hexadecimal, use a plus for a dash, or go on after the closing brace. The last one catches
  // a parser that stops reading at the brace.
  for (const wchar_t* bad : {L"", L"00000001-0002-0003-0405-060708090a0b", L"{00000001-0002-0003-0405-060708090a0b",
                             L"{00000001-0002-0003-0405-060708090a0g}", L"{00000001+0002-0003-0405-060708090a0b}",
                             L"{00000001-0002-0003-0405-060708090a0b}x"}) {
    // A parser that stored its fields while reading would leave 1 here for the texts that start
    // well, so the 7 shows that nothing is written until the whole text is accepted.
    Guid untouched{7};
    EXPECT_EQ(GuidFromText(bad, untouched), kInvalidArgument) << bad;
    EXPECT_EQ(untouched.Data1, 7U);
  }
}

}  // namespace
}  // namespace Veilpath::testing
