// Page markup as screen readers and access keys see it (a remote page can be
// framed, and its attributes name roles, labels and keys): every element has
// a role and a bounded name, an object's children are visible elements with
// roles, each once, and the keys given are single letters or digits, each
// given once, whatever the page's own "accesskey" and "IAccPtr" texts say.
#include "client/ui_lib/access_keys.h"
#include "client/ui_lib/accessible_roles.h"
#include "client/ui_lib/qv_behav_iaccessible.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/virtual_clock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::os::VirtualClock clock;
  static const auto kit = std::make_shared<platform::htmlkit::Kit>(clock);
  static const auto keys = std::make_shared<AccessKeysBehavior>();
  platform::htmlkit::Document document(kit, platform::htmlkit::DocumentOrigin{});
  document.LoadHtml(std::string_view(reinterpret_cast<const char*>(data), size));
  const platform::htmlkit::Element root = document.Root();
  if (!root) return 0;

  for (const auto& element : root.Select("*")) {
    AccessibleRoleOfElement(element);
    AccessibleStateOfElement(element, true);
    if (AccessibleNameOfElement(element, QvBehav_IAccessible::kNameCapacity).size() >=
        QvBehav_IAccessible::kNameCapacity) {
      std::abort();
    }
  }
  std::vector<platform::htmlkit::Element> children;
  CollectAccessibleChildren(root, children);
  std::set<std::uint32_t> seen;
  for (const auto& child : children) {
    if (AccessibleRoleOfElement(child) == 0 || !child.IsVisible() || !seen.insert(child.Uid()).second) std::abort();
  }

  keys->AssignAccessKeys(root);
  std::set<std::string> given;
  for (const auto& element : root.Select("[accesskey]")) {
    const std::string key = element.AttributeOr("accesskey");
    if (key.empty()) continue;
    const char c = key[0];
    const bool letter_or_digit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (key.size() != 1 || !letter_or_digit || !given.insert(key).second) std::abort();
  }
  for (std::size_t i = 0; i < size && i < 4; ++i) ActivateAccessKey(root, data[i]);
  keys->HideAccessKeys(root);
  return 0;
}
