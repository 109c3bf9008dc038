/*
 * Answers the probe from plain maps: Connect looks the path up and hands out a copy of the entry,
 * whose Instances then gives the class's failure or appends its instances.
 * QuerySecurityCenterProducts connects to both of its namespaces and stops at the first failure,
 * so a test that expects success must list both, though either may be empty.
 */
#pragma once

#include "service/host/security/security_center_source.h"

// A Security Center whose namespaces, classes and products tests write.
namespace Veilpath {

class FakeSecurityCenter final : public SecurityCenterSource {
 public:
  struct Namespace final : SecurityCenterNamespace {
    std::map<std::wstring, std::vector<SecurityCenterInstance>, std::less<>> classes;
    // A class listed here fails with its result.
    std::map<std::wstring, std::int32_t, std::less<>> failing_classes;

    std::int32_t Instances(std::wstring_view class_name, std::vector<SecurityCenterInstance>& out) const override {
      // Failures are looked up first, so a class in both maps fails and `out` stays as it was. A
      // class in neither map gives 0 and no instances, not kInvalidClass.
      if (const auto failing = failing_classes.find(class_name); failing != failing_classes.end())
        return failing->second;
      if (const auto found = classes.find(class_name); found != classes.end()) {
        out.insert(out.end(), found->second.begin(), found->second.end());
      }
      return 0;
    }
  };

  // A namespace that is not listed is unavailable (kInvalidNamespace).
  std::map<std::wstring, Namespace, std::less<>> namespaces;
  bool service_running = true;

  std::int32_t Connect(std::wstring_view namespace_path,
                       std::unique_ptr<const SecurityCenterNamespace>& out) const override {
    const auto found = namespaces.find(namespace_path);
    if (found == namespaces.end()) return kInvalidNamespace;
    // The caller owns a copy, so a later change to `namespaces` shows only in connections made
    // after it.
    out = std::make_unique<Namespace>(found->second);
    return 0;
  }
  bool ServiceRunning() const override { return service_running; }

  // A product instance as the Security Center lists it.
  static SecurityCenterInstance Product(const std::wstring& display_name, PropertyValue product_state,
                                        const std::wstring& guid = L"{0A1B2C3D-0000-4000-8000-00000000000F}") {
    // The state goes in as a PropertyValue of whatever type the test chose; text or a 64-bit
    // integer reaches the probe's -1.
    return {{L"companyName", std::wstring(L"Vendor")},
            {L"displayName", display_name},
            {L"instanceGuid", guid},
            {L"pathToSignedProductExe", L"C:\\Program Files\\" + display_name + L"\\ui.exe"},
            {L"pathToSignedReportingExe", L"C:\\Program Files\\" + display_name + L"\\report.exe"},
            {L"versionNumber", std::wstring(L"1.0")},
            {L"productState", std::move(product_state)}};
  }
};

}  // namespace Veilpath
