/*
 * Gives page elements an accessible object and works out the name, role, state and children that
 * object reports. Attaching builds the object, gathers children and name, and then announces the
 * element; detaching undoes this and leaves the parent's child list without it. Both rely on the
 * element's native data, where other behaviors find the object. Names and child lists are
 * snapshots, refreshed by NameChanged and CollectChildren, while states and the children's roles
 * are read from the page at each call.
 */
#include "client/ui_lib/qv_behav_iaccessible.h"

#include "client/browser/client_limits.h"
#include "client/ui_lib/access_keys.h"
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/accessible_peer.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_base.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/utf8.h"

#include <algorithm>

namespace {

using platform::htmlkit::Element;

// The capacity includes room for a terminator, so 10000 keeps at most 9999 characters. It must be
// at least 1 for the subtraction to hold.
std::wstring Truncated(std::wstring text, std::size_t capacity) {
  if (text.size() > capacity - 1) text.resize(capacity - 1);
  return text;
}

// What the element shows: hidden descendants left out, line breaks kept.
std::wstring TextOf(const Element& element) { return platform::os::WideFromUtf8(element.ShownText()); }

std::wstring StringOf(const Element& element, std::size_t capacity) {
  // An id with no string behind it gives an empty name, which lets callers fall back to other
  // text.
  return UiString(platform::os::WideFromUtf8(element.AttributeOr("IDS")), capacity).value_or(std::wstring());
}

// A label's words: its string, else what it shows.
std::wstring LabelText(const Element& label) {
  return label.HasAttribute("IDS") ? StringOf(label, client_limits::kMaxStringCharacters) : TextOf(label);
}

// A combo box reads as its label and the option it shows ("Language: English").
std::wstring ComboBoxName(const Element& element) {
  std::wstring name;
  if (const Element label = NeighbourLabel(element)) name = LabelText(label);
  // The option current in the kit comes first; the selected attribute of the markup stands in when
  // there is none.
  Element current = element.SelectFirst("option:current");
  if (!current) current = element.SelectFirst("option[selected]");
  const std::wstring value = current ? TextOf(current) : std::wstring();
  // The separator needs both halves: a label without an option reads "Language", an option without
  // a label "English".
  if (!name.empty() && !value.empty()) name += L": ";
  return name + value;
}

platform::ui::WindowHandle WindowOf(const Element& element) {
  QvHtm_Base* host = HostOfElement(element);
  return host != nullptr ? host->GetHwnd() : 0;
}

}  // namespace

QvBehav_IAccessible::QvBehav_IAccessible(std::shared_ptr<AccWindow> window,
                                         std::shared_ptr<StandardAccessible> root_standard)
    : window_(std::move(window)), root_standard_(std::move(root_standard)) {}

// True only for the top element of the outermost document. The root of a frame's document has no
// parent either, but its document is not its own Top().
bool QvBehav_IAccessible::IsRoot() const {
  const platform::htmlkit::Document* document = element_ ? element_.GetDocument() : nullptr;
  return document != nullptr && !element_.Parent() && &document->Top() == document;
}

void QvBehav_IAccessible::Attached(const Element& self) {
  // Set first, because IsRoot, OwnRole and CollectChildren below all read element_.
  element_ = self;
  auto connection = std::make_shared<AccServer::Connection>(AccServer::Connection{this});
  object_ = std::make_shared<AccServer>(std::move(connection), window_, IsRoot() ? root_standard_ : nullptr);
  // The object is the kit's data of the element; the attribute only marks it.
  self.SetNativeData(kAccessibleObjectData, object_);
  self.SetAttribute("IAccPtr", "1");
  // A push button is a leaf to screen readers: what lies inside it serves its name and is not
  // listed as children.
  if (OwnRole() != msaa::ROLE_PUSHBUTTON) CollectChildren();
  name_ = AccessibleNameOfElement(self, kNameCapacity);
  // The name as announced is the baseline NameChanged compares with later.
  announced_name_ = GetAccName();
  attached_under_ = FindAccessibleAncestor(self);
  // Comes last, since a reader may query the object as soon as it hears of it.
  NotifyWinEvent(EVENT_OBJECT_SHOW, WindowOf(self), static_cast<std::int32_t>(self.Uid()), 0);
}

void QvBehav_IAccessible::Detached(const Element& self) {
  // A second detach finds no object and does nothing.
  if (!object_) return;
  // An element taken out of the page has no ancestors left: the one it was attached under stands in.
  const Element found = FindAccessibleAncestor(self);
  if (const Element ancestor = found ? found : attached_under_) {
    if (const auto parent = GetAccessibleObject(ancestor); parent && parent->Behavior() != nullptr) {
      auto& siblings = parent->Behavior()->children_;
      // Later siblings move down one place, so a child index a reader got before now means another
      // element.
      siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    }
  }
  // The connection holds a plain pointer to this behavior, while the object is shared and may live
  // longer. Cutting it here keeps later calls on the object from reaching a behavior that is gone.
  object_->Disconnect();
  self.ClearNativeData(kAccessibleObjectData);
  self.RemoveAttribute("IAccPtr");
  // The element may be out of its document already, where no UID finds it:
  // the event goes to the object's own peer.
  NotifyAccessiblePeer(*object_, EVENT_OBJECT_HIDE);
  object_.reset();
  children_.clear();
  attached_under_ = Element();
}

// Announces focus only for the element that really holds it, not for ancestors the event passes on
// its way down. It returns false in all cases, so other handlers still see the event.
bool QvBehav_IAccessible::OnFocus(const Element& self, platform::htmlkit::FocusEvent& event) {
  const bool got_sinking = event.code == (platform::htmlkit::focus::kGot | platform::htmlkit::event::kSinking);
  if (!got_sinking || !object_ || !self.GetDocument() || self.GetDocument()->FocusElement() != self) return false;
  // A .sub element is announced only while it carries the cur attribute.
  if (self.Matches(".sub") && !self.HasAttribute("cur")) return false;
  NotifyWinEvent(EVENT_OBJECT_FOCUS, WindowOf(self), static_cast<std::int32_t>(self.Uid()), 0);
  return false;
}

void QvBehav_IAccessible::CollectChildren() {
  children_.clear();
  CollectAccessibleChildren(element_, children_);
}

bool QvBehav_IAccessible::NameChanged() {
  // Starts again from the page, because GetAccName may have overwritten name_ with a caption or
  // label.
  name_ = AccessibleNameOfElement(element_, kNameCapacity);
  std::wstring name = GetAccName();
  if (name == announced_name_) return false;
  announced_name_ = std::move(name);
  return true;
}

// Children count from 1 here, with 0 meaning the element itself, whereas FocusedChildIndex counts
// from 0. Its result 2 is therefore child 3 in this method.
Element QvBehav_IAccessible::ElementOfChild(std::int32_t index) const {
  if (index < 1 || static_cast<std::size_t>(index) > children_.size()) return element_;
  return children_[static_cast<std::size_t>(index - 1)];
}

std::int32_t QvBehav_IAccessible::FocusedChildIndex() const {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if ((children_[i].State() & kFocusOrTabFocus) != 0) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::uint32_t QvBehav_IAccessible::OwnRole() {
  // Zero means not worked out yet. Once a role is found it stays for the life of the behavior,
  // even if the element's attributes change.
  if (role_cache_ == 0) role_cache_ = AccessibleRoleOfElement(element_);
  return role_cache_;
}

std::uint32_t QvBehav_IAccessible::RoleOfChild(std::int32_t index) {
  if (index < 1 || static_cast<std::size_t>(index) > children_.size()) return OwnRole();
  return AccessibleRoleOfElement(children_[static_cast<std::size_t>(index - 1)]);
}

// Not a plain getter: it can replace name_. Menu items and combo boxes prefer an inner caption,
// and text fields prefer the string of a neighbouring label.
std::wstring QvBehav_IAccessible::GetAccName() {
  const std::uint32_t role = OwnRole();
  if (role == msaa::ROLE_MENUITEM || role == msaa::ROLE_COMBOBOX) {
    if (const Element text = element_.SelectFirst("caption, .txt, .text, .desc")) {
      name_ = Truncated(TextOf(text), kNameCapacity);
    } else if (role == msaa::ROLE_COMBOBOX) {
      // Not the list of every option it holds.
      if (std::wstring name = ComboBoxName(element_); !name.empty()) return Truncated(std::move(name), kNameCapacity);
    }
  } else if (role == msaa::ROLE_TEXT) {
    if (const Element label = NeighbourLabel(element_)) {
      // A label without IDS empties name_, so the last line returns the element's own text.
      name_ = label.HasAttribute("IDS") ? StringOf(label, client_limits::kMaxStringCharacters) : std::wstring();
    }
  }
  return name_.empty() ? TextOf(element_) : name_;
}

std::uint32_t QvBehav_IAccessible::GetAccState(std::int32_t index) const {
  // In the root's object these two bits are added for any index, its children included.
  std::uint32_t bits = IsRoot() ? msaa::STATE_FOCUSABLE | msaa::STATE_SELECTABLE : 0;
  return bits | AccessibleStateOfElement(ElementOfChild(index), window_ != nullptr && window_->HasKeyboardFocus());
}

void CollectAccessibleChildren(const Element& element, std::vector<Element>& list) {
  if (!element) return;
  for (std::size_t i = 0; i < element.ChildCount(); ++i) {
    const Element child = element.Child(i);
    // A listed child is not searched further, since its descendants belong to its own object. A
    // child that is hidden or has no role is searched instead: a plain div around a button and a
    // link adds both, in that order.
    if (AccessibleRoleOfElement(child) != 0 && child.IsVisible()) {
      list.push_back(child);
    } else {
      CollectAccessibleChildren(child, list);
    }
  }
}

std::wstring AccessibleNameOfElement(const Element& element, std::size_t capacity) {
  std::wstring name;
  if (const auto title_id = element.GetAttribute("title_id")) {
    const platform::htmlkit::Document* document = element.GetDocument();
    // The title is looked up from the top document's root, not within a frame. If it is missing or
    // shows no text, the name comes from IDS or the element's text below.
    if (const Element title =
            document != nullptr ? FindByAttribute(document->Top().Root(), "id", *title_id) : Element()) {
      name = TextOf(title);
    }
  }
  if (name.empty()) {
    Element source = element.HasAttribute("IDS") ? element : element.SelectFirst("*[IDS]");
    if (!source) source = element;
    name = source.HasAttribute("IDS") ? StringOf(source, capacity) : TextOf(source);
  }
  return Truncated(std::move(name), capacity);
}

// Makes a new behavior per element, tied to the host found at this moment. The host's standard
// object goes along with each one, but Attached uses it only for the root.
std::shared_ptr<platform::htmlkit::EventHandler> AccessibleFactoryBehavior::Attach(const Element& element) {
  QvHtm_Base* host = HostOfElement(element);
  return std::make_shared<QvBehav_IAccessible>(AccWindowOfHost(host),
                                               host != nullptr ? host->standard_accessible : nullptr);
}
