#pragma once

#include "client/ui_lib/acc_server.h"
#include "client/ui_lib/qv_behav.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// "QvBehav_IAccessible": one per element with a role. It owns the element's
// accessible object, keeps its children (the nearest visible descendants
// with roles) and announces it to screen readers when it comes, goes and
// takes the focus.
class QvBehav_IAccessible final : public QvBehav {
 public:
  static constexpr std::uint32_t kFocusGroups = 0x4;  // focus events
  static constexpr std::size_t kNameCapacity = 10000;

  QvBehav_IAccessible(std::shared_ptr<AccWindow> window, std::shared_ptr<StandardAccessible> root_standard);

  // The kit takes the instance's groups when it attaches it: a root's
  // instance raising its own to behavior events afterwards would change
  // nothing, so it does not, and a click is never sent to the window twice.
  std::uint32_t Subscription() const override { return kFocusGroups; }
  void Attached(const platform::htmlkit::Element& self) override;
  void Detached(const platform::htmlkit::Element& self) override;
  bool OnFocus(const platform::htmlkit::Element& self, platform::htmlkit::FocusEvent& event) override;

  const platform::htmlkit::Element& GetElement() const noexcept { return element_; }
  const std::shared_ptr<AccServer>& Object() const noexcept { return object_; }
  const std::vector<platform::htmlkit::Element>& Children() const noexcept { return children_; }
  void ClearChildren() { children_.clear(); }
  void CollectChildren();
  // Works the name out again from the page as it is now; true when it is
  // not the one a reader last heard (which it then becomes).
  bool NameChanged();

  // Child 0, or an index outside 1..count: the own element.
  platform::htmlkit::Element ElementOfChild(std::int32_t index) const;
  // The first child in the kit's focus or tab focus, from 0; -1 for none.
  std::int32_t FocusedChildIndex() const;
  std::uint32_t OwnRole();
  std::uint32_t RoleOfChild(std::int32_t index);
  std::wstring GetAccName();
  std::uint32_t GetAccState(std::int32_t index) const;
  bool IsRoot() const;

 private:
  std::shared_ptr<AccWindow> window_;
  std::shared_ptr<StandardAccessible> root_standard_;
  std::shared_ptr<AccServer> object_;
  std::vector<platform::htmlkit::Element> children_;
  platform::htmlkit::Element element_;
  platform::htmlkit::Element attached_under_;  // the nearest ancestor with an object when attached
  std::wstring name_;
  std::wstring announced_name_;
  std::uint32_t role_cache_ = 0;
};

// The element's children for its accessible object: each visible child with
// a role, else that child's own such descendants, in document order.
void CollectAccessibleChildren(const platform::htmlkit::Element& element,
                               std::vector<platform::htmlkit::Element>& list);
// The name an element gets: the text of the element "title_id" names, its
// "IDS" string (of itself or its first descendant with one), else its text.
std::wstring AccessibleNameOfElement(const platform::htmlkit::Element& element, std::size_t capacity);
