/*
 * Answers a screen reader's accessibility queries for an HTML element and its accessible children.
 * Most queries first go through Resolve, which tests the connection and turns a child id into an
 * element; the answer then comes from the element's behavior, the window, or the standard
 * accessible where one was given. Id 0 is the object itself and children count from 1, while the
 * behavior's focused child index counts from 0. The object is also an enumerator over its child
 * ids, with position_ as the cursor. Out parameters are generally cleared before anything can
 * fail.
 */
#include "client/ui_lib/acc_server.h"

#include "client/ui_lib/qv_behav_iaccessible.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/utf8.h"

#include <glib.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

using msaa::HResult;
using platform::htmlkit::ControlType;
using platform::htmlkit::Element;

// Counts AccServer objects in existence: the constructor adds one and the destructor takes one
// away. Atomic, so the count holds when objects are made and released on different threads.
std::atomic<std::size_t> live_objects{0};

bool IsI4(const AccVariant& child) { return child.kind == AccVariant::Kind::kI4; }

// A progress value truncated to an integer; 1 when it is not a number.
long long ProgressPercent(const std::string& text) {
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // The whole text must be a number, so "50px" gives 1, as do empty text and infinity. The 1e15
  // bound keeps the cast to long long in range. "42.9" gives 42.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(number) || std::fabs(number) > 1e15) {
    return 1;
  }
  return static_cast<long long>(std::trunc(number));
}

// A click a reader asked for, run on the loop's next turn once the reader
// has its answer. The element may have gone, or changed, meanwhile.
gboolean RunClick(gpointer data) {
  const Element& element = *static_cast<const Element*>(data);
  if (element.IsAttached() && element.IsEnabled() && element.IsVisible()) element.Click();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the idle source is destroyed, whether or not the click ran, so the copied
// element is freed in either case.
void FreeClick(gpointer data) { delete static_cast<Element*>(data); }

}  // namespace

AccServer::AccServer(std::shared_ptr<Connection> connection, std::shared_ptr<AccWindow> window,
                     std::shared_ptr<StandardAccessible> standard, std::int32_t position)
    : connection_(std::move(connection)),
      window_(std::move(window)),
      standard_(std::move(standard)),
      position_(position) {
  ++live_objects;
}

AccServer::~AccServer() { --live_objects; }

std::size_t AccServer::LiveCount() noexcept { return live_objects.load(); }

std::int32_t AccServer::Count() const {
  const QvBehav_IAccessible* behavior = Behavior();
  // Without a behavior there are no children, so only an id of 0 can get past the upper-bound
  // tests that use this count.
  return behavior != nullptr ? static_cast<std::int32_t>(behavior->Children().size()) : 0;
}

HResult AccServer::ElementOf(const AccVariant& child, Element& element, std::int32_t& index) const {
  // Does not test the connection itself, and uses the behavior without a null check right after;
  // callers come through Resolve.
  if (!IsI4(child) || child.i4 > Count()) return HResult::kInvalidArgument;
  index = child.i4;
  element = Behavior()->ElementOfChild(index);
  return HResult::kOk;
}

HResult AccServer::Resolve(const AccVariant& child, Element& element, std::int32_t& index) const {
  // The connection is tested first, so a dead object answers kDisconnected even when the child id
  // is invalid as well.
  if (!IsConnected()) return HResult::kDisconnected;
  return ElementOf(child, element, index);
}

HResult AccServer::Invoke() const { return IsConnected() ? HResult::kNotImplemented : HResult::kDisconnected; }

HResult AccServer::get_accParent(AccVariant& parent) const {
  parent = {};
  if (!IsConnected()) return HResult::kDisconnected;
  // The window's own accessible knows the root's parent; the toolkit's adapter answers it.
  if (standard_) return HResult::kOk;
  // The nearest ancestor with an accessible object is the parent, so plain elements in between are
  // skipped. If there is none, parent stays empty and the answer is kFalse.
  const Element ancestor = FindAccessibleAncestor(Behavior()->GetElement());
  if (auto object = GetAccessibleObject(ancestor)) {
    parent = AccVariant::Object(std::move(object));
    return HResult::kOk;
  }
  return HResult::kFalse;
}

HResult AccServer::get_accChildCount(std::int32_t& count) const {
  count = 0;
  if (!IsConnected()) return HResult::kDisconnected;
  count = Count();
  return HResult::kOk;
}

HResult AccServer::get_accChild(const AccVariant& child, std::shared_ptr<AccServer>& object) const {
  object = nullptr;
  Element element;
  std::int32_t index = 0;
  if (const HResult result = Resolve(child, element, index); result != HResult::kOk) return result;
  object = GetAccessibleObject(element);
  // kFalse with a null object means that the child is valid but has no accessible object of its
  // own; it is still reachable through this object and its id.
  return object ? HResult::kOk : HResult::kFalse;
}

HResult AccServer::get_accName(const AccVariant& child, std::optional<std::wstring>& name) const {
  name.reset();
  Element element;
  std::int32_t index = 0;
  if (const HResult result = Resolve(child, element, index); result != HResult::kOk) return result;
  // Three sources, in this order: the object's own name, the name from the child's own accessible
  // object, and the shown text of a child that has none.
  if (index == 0) {
    name = standard_ ? standard_->Name() : Behavior()->GetAccName();
  } else if (const auto object = GetAccessibleObject(element)) {
    if (object->IsConnected()) name = object->Behavior()->GetAccName();
  } else {
    name = platform::os::WideFromUtf8(element.ShownText());
  }
  return name ? HResult::kOk : HResult::kOutOfMemory;
}

HResult AccServer::get_accValue(const AccVariant& child, std::optional<std::wstring>& value) const {
  value.reset();
  Element element;
  std::int32_t index = 0;
  if (const HResult result = Resolve(child, element, index); result != HResult::kOk) return result;
  const ControlType type = element.GetControlType();
  // A value of "42.9" is answered as "42%". One that is empty or not a number becomes "1%" by way
  // of ProgressPercent.
  if (type == ControlType::kProgress) {
    value = std::to_wstring(ProgressPercent(element.AttributeOr("value"))) + L"%";
    return HResult::kOk;
  }
  if (type == ControlType::kEdit || AccessibleRoleOfElement(element) == msaa::ROLE_TEXT) {
    value = platform::os::WideFromUtf8(element.Text());
  }
  return HResult::kFalse;
}

HResult AccServer::get_accDescription(const AccVariant&, std::optional<std::wstring>& text) const {
  // An empty string rather than an unset one, given for any child and without a connection test.
  text = std::wstring();
  return HResult::kOk;
}

HResult AccServer::get_accHelp(const AccVariant&, std::optional<std::wstring>& text) const {
  text = std::wstring();
  return HResult::kOk;
}

HResult AccServer::get_accRole(const AccVariant& child, AccVariant& role) const {
  role = {};
  Element element;
  std::int32_t index = 0;
  if (const HResult result = Resolve(child, element, index); result != HResult::kOk) return result;
  // With a standard accessible the object speaks for a window, so it is announced as a dialog
  // whatever role its element has.
  if (index == 0 && standard_) {
    role = AccVariant::I4(msaa::ROLE_DIALOG);
  } else {
    role = AccVariant::I4(static_cast<std::int32_t>(Behavior()->RoleOfChild(index)));
  }
  return HResult::kOk;
}

HResult AccServer::get_accState(const AccVariant& child, AccVariant& state) const {
  state = {};
  Element element;
  std::int32_t index = 0;
  if (const HResult result = Resolve(child, element, index); result != HResult::kOk) return result;
  if (index == 0 && standard_) {
    state = AccVariant::I4(static_cast<std::int32_t>(standard_->State()));
    return HResult::kOk;
  }
  // Children get extra bits on top of the behavior's own. The focused index is zero-based, so id 3
  // is compared with index 2. The focused child counts as selected even while the window is
  // inactive, but STATE_FOCUSED also needs the window to hold the keyboard focus.
  std::uint32_t bits = Behavior()->GetAccState(index);
  if (index >= 1) {
    bits |= msaa::STATE_FOCUSABLE | msaa::STATE_SELECTABLE;
    if (Behavior()->FocusedChildIndex() == index - 1) {
      bits |= msaa::STATE_SELECTED;
      if (window_->HasKeyboardFocus()) bits |= msaa::STATE_FOCUSED;
    }
  }
  state = AccVariant::I4(static_cast<std::int32_t>(bits));
  return HResult::kOk;
}

HResult AccServer::get_accHelpTopic(std::optional<std::wstring>& file, const AccVariant&, std::int32_t& topic) const {
  file.reset();
  topic = 0;
  return HResult::kFalse;
}

HResult AccServer::get_accKeyboardShortcut(const AccVariant& child, std::optional<std::wstring>& shortcut) const {
  shortcut.reset();
  if (!IsConnected()) return HResult::kDisconnected;
  // Any id and index: one outside 1..count stands for the object itself.
  const std::int32_t index = IsI4(child) ? child.i4 : 0;
  if (index == 0 && standard_) {
    shortcut = standard_->KeyboardShortcut();
    return shortcut ? HResult::kOk : HResult::kFalse;
  }
  // The accesskey attribute holds just the key; the modifier is added here, so "s" becomes "Alt
  // s".
  const std::string key = Behavior()->ElementOfChild(index).AttributeOr("accesskey");
  if (key.empty()) return HResult::kFalse;
  shortcut = L"Alt " + platform::os::WideFromUtf8(key);
  return HResult::kOk;
}

HResult AccServer::get_accFocus(AccVariant& focus) const {
  focus = {};
  if (!IsConnected()) return HResult::kDisconnected;
  QvBehav_IAccessible& behavior = *Behavior();
  const Element own = behavior.GetElement();
  // Only an object with a standard accessible takes this branch. If its own element has the focus,
  // or nothing does in a window without a parent, it answers itself, provided the window has the
  // keyboard focus. Otherwise the standard accessible is asked. Whatever is not settled here falls
  // through to the behavior's focused child below.
  if (standard_) {
    const platform::htmlkit::Document* document = own.GetDocument();
    const Element focused = document != nullptr ? document->FocusElement() : Element();
    if ((!window_->HasParentWindow() && !focused) || focused == own) {
      if (window_->HasKeyboardFocus()) {
        focus = AccVariant::I4(msaa::CHILDID_SELF);
        return HResult::kOk;
      }
    } else {
      const AccVariant answer = standard_->Focus();
      // A plain id is not passed on; the lookup below works out the answer from the behavior
      // instead.
      if (answer.kind != AccVariant::Kind::kI4) {
        focus = answer;
        return HResult::kOk;
      }
    }
  }
  const std::int32_t focused_child = behavior.FocusedChildIndex();
  // The object's own focus wins over a focused child. The negative test also guards the cast to an
  // unsigned index in the next branch.
  if ((own.State() & kFocusOrTabFocus) != 0 || focused_child < 0) {
    focus = AccVariant::I4(msaa::CHILDID_SELF);
  } else if (auto object = GetAccessibleObject(behavior.Children()[static_cast<std::size_t>(focused_child)])) {
    focus = AccVariant::Object(std::move(object));
  } else {
    // A child without an accessible object is named by its one-based id: index 2 becomes 3.
    focus = AccVariant::I4(focused_child + 1);
  }
  return HResult::kOk;
}

HResult AccServer::get_accSelection(AccVariant& selection) const {
  selection = {};
  if (!IsConnected()) return HResult::kDisconnected;
  // The selection is the one focused child. With none, selection stays empty and the answer is
  // still kOk.
  if (const std::int32_t focused = Behavior()->FocusedChildIndex(); focused >= 0) {
    selection = AccVariant::I4(focused + 1);
  }
  return HResult::kOk;
}

HResult AccServer::get_accDefaultAction(const AccVariant& child, std::optional<std::wstring>& action) const {
  action.reset();
  Element element;
  std::int32_t index = 0;
  if (const HResult result = Resolve(child, element, index); result != HResult::kOk) return result;
  // Only children report a default action, and its text is empty.
  if (index == 0) return HResult::kMemberNotFound;
  action = std::wstring();
  return HResult::kOk;
}

HResult AccServer::accSelect(std::uint32_t flags, const AccVariant&) const {
  if (flags >= msaa::SELFLAG_VALID) return HResult::kInvalidArgument;
  if (!IsConnected()) return HResult::kDisconnected;
  // Whichever accepted flags and child are given, the effect is the same: the window takes the
  // focus.
  window_->Focus();
  return HResult::kOk;
}

HResult AccServer::accLocation(platform::ui::Rect& rect, const AccVariant& child) const {
  rect = {};
  Element element;
  std::int32_t index = 0;
  if (const HResult result = Resolve(child, element, index); result != HResult::kOk) return result;
  if (index == 0 && standard_) {
    const auto location = standard_->Location();
    if (!location) return HResult::kFalse;
    rect = *location;
    return HResult::kOk;
  }
  // Hidden elements, and those for which the window has no screen box, answer kFalse and leave
  // rect at its cleared value.
  if (!element || !element.IsVisible()) return HResult::kFalse;
  const auto box = window_->ScreenBox(element);
  if (!box) return HResult::kFalse;
  rect = *box;
  return HResult::kOk;
}

HResult AccServer::accNavigate(std::int32_t direction, const AccVariant& start, AccVariant& end) const {
  end = {};
  // The argument is tested before the connection here, the reverse of the order in Resolve.
  if (!IsI4(start) || start.i4 > Count()) return HResult::kInvalidArgument;
  if (!IsConnected()) return HResult::kDisconnected;
  const std::int32_t from = start.i4;
  const std::int32_t count = Count();
  // Used for moves that start at the object itself. Without a standard accessible, the answer is
  // kOk with end left empty.
  const auto from_standard = [&]() {
    if (!standard_) return HResult::kOk;
    end = standard_->Navigate(direction);
    return HResult::kOk;
  };
  // Siblings are reached by id arithmetic alone. With three children, next from 2 gives 3, next
  // from 3 gives kFalse, and previous from 1 gives kFalse. Left and right do not move between
  // children, and first and last child are answered only from id 0. An unknown direction gives kOk
  // with end empty.
  switch (direction) {
    case msaa::NAVDIR_UP:
    case msaa::NAVDIR_PREVIOUS:
      if (from >= 2) {
        end = AccVariant::I4(from - 1);
        return HResult::kOk;
      }
      return from == 1 ? HResult::kFalse : from_standard();
    case msaa::NAVDIR_DOWN:
    case msaa::NAVDIR_NEXT:
      if (from >= 1) {
        if (from + 1 > count) return HResult::kFalse;
        end = AccVariant::I4(from + 1);
        return HResult::kOk;
      }
      return from_standard();
    case msaa::NAVDIR_LEFT:
    case msaa::NAVDIR_RIGHT:
      if (from == 0 && standard_) return from_standard();
      return HResult::kFalse;
    case msaa::NAVDIR_FIRSTCHILD:
    case msaa::NAVDIR_LASTCHILD:
      if (from != 0 || count == 0) return HResult::kFalse;
      end = AccVariant::I4(direction == msaa::NAVDIR_FIRSTCHILD ? 1 : count);
      return HResult::kOk;
    default: return HResult::kOk;
  }
}

HResult AccServer::accHitTest(int, int, AccVariant& hit) const {
  hit = {};
  return HResult::kFalse;
}

HResult AccServer::accDoDefaultAction(const AccVariant& child) const {
  Element element;
  std::int32_t index = 0;
  if (const HResult result = Resolve(child, element, index); result != HResult::kOk) return result;
  // The window itself has no default action; an element's is its click, which
  // only an enabled and shown control answers.
  if (index == 0 && standard_) return HResult::kMemberNotFound;
  // Tested now so the reader gets an honest answer; RunClick tests enabled and visible again,
  // because both can change before the loop's next turn.
  if (!element.IsEnabled() || !element.IsVisible() || !element.TakesClick()) return HResult::kFalse;
  // The click runs after the answer: one that opens a modal dialog or waits
  // on the service would otherwise hold the reader's request as long.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunClick, new Element(element), FreeClick);
  return HResult::kOk;
}

HResult AccServer::put_accName(const AccVariant&, const std::wstring&) const { return HResult::kNotImplemented; }

HResult AccServer::put_accValue(const AccVariant&, const std::wstring&) const { return HResult::kNotImplemented; }

HResult AccServer::Next(std::uint32_t count, std::vector<AccVariant>* ids, std::uint32_t& fetched) {
  fetched = 0;
  if (ids == nullptr) return HResult::kInvalidArgument;
  if (!IsConnected()) return HResult::kDisconnected;
  ids->clear();
  // The increment comes before the use because ids start at 1: from position 0 the first id is 1.
  // Asking for 5 with three children gives 1, 2, 3, fetched 3 and kFalse. The cursor stays put for
  // the next call.
  while (fetched < count && position_ < Count()) {
    ids->push_back(AccVariant::I4(++position_));
    ++fetched;
  }
  return fetched == count ? HResult::kOk : HResult::kFalse;
}

HResult AccServer::Skip(std::uint32_t count) {
  if (!IsConnected()) return HResult::kDisconnected;
  // Added in 64 bits, as a large count would overflow the 32-bit position. The minimum then stops
  // the cursor at the last child.
  const std::int64_t target = std::int64_t{position_} + count;
  position_ = static_cast<std::int32_t>(std::min<std::int64_t>(target, Count()));
  return position_ >= Count() ? HResult::kFalse : HResult::kOk;
}

HResult AccServer::Reset() {
  if (!IsConnected()) return HResult::kDisconnected;
  position_ = 0;
  return HResult::kOk;
}

HResult AccServer::Clone(std::shared_ptr<AccServer>& copy) const {
  // The copy shares the connection: it goes dead with the original.
  copy = std::make_shared<AccServer>(connection_, window_, standard_, position_);
  return HResult::kOk;
}

std::shared_ptr<AccServer> GetAccessibleObject(const Element& element) {
  const std::any* data = element ? element.NativeData(kAccessibleObjectData) : nullptr;
  // The pointer form of any_cast gives null on a type mismatch instead of throwing. The result is
  // a shared_ptr copy, which keeps the object alive for the caller.
  const auto* object = data != nullptr ? std::any_cast<std::shared_ptr<AccServer>>(data) : nullptr;
  return object != nullptr ? *object : nullptr;
}

Element FindAccessibleAncestor(const Element& element) {
  // The walk begins at the parent, so the element itself is not returned even if it has an
  // accessible object. An empty element gives an empty result.
  for (Element at = element ? element.Parent() : Element(); at; at = at.Parent()) {
    if (GetAccessibleObject(at)) return at;
  }
  return {};
}
