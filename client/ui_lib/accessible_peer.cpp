/*
 * Presents the page's accessible objects to screen readers through ATK. A GObject type derived
 * from AtkObject passes each question on to the AccServer it stands for and translates the roles,
 * states, strings and child numbers of the answer. The server owns its peer while the peer refers
 * back weakly, so a peer that a reader still holds can outlive the element and then answers as
 * gone. Peers are made on demand, and most notifications go only to peers that exist already. The
 * window's own accessible, answered from the GTK toplevel, is here too.
 */
#include "client/ui_lib/accessible_peer.h"

#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/qv_behav_iaccessible.h"
#include "platform/os/utf8.h"

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The reference to the server is weak because the server holds the peer; a strong one would keep
// both alive for ever. The strings are kept here because ATK's getters return pointers the caller
// does not free.
struct PeerData {
  std::weak_ptr<AccServer> server;
  std::string name;
  std::string keybinding;
};

// The AtkObject must stay the first member, as GObject treats a pointer to the instance as a
// pointer to its parent. The data sits behind a pointer because GObject allocates the instance and
// runs no C++ constructors.
struct PeerObject {
  AtkObject parent;
  PeerData* data;
};

struct PeerClass {
  AtkObjectClass parent;
};

// Set when the class is initialised and needed by PeerFinalize to hand the object on to AtkObject.
gpointer peer_parent_class = nullptr;

// Declared ahead of its definition because PeerGetExtents has to recognise peers among its
// ancestors.
GType PeerType();

PeerData& DataOf(gpointer object) { return *static_cast<PeerObject*>(object)->data; }

// The object while it still stands for an element; null once it is gone.
std::shared_ptr<AccServer> Live(gpointer object) {
  // The lock also keeps the server alive while the caller uses it. A server that still exists but
  // has lost its behavior counts as gone too.
  std::shared_ptr<AccServer> server = DataOf(object).server.lock();
  return server && server->IsConnected() ? server : nullptr;
}

// Each peer asks its server about the server's own element; children are reached as peers of their
// own.
const AccVariant kSelf = AccVariant::I4(msaa::CHILDID_SELF);

// A role missing here is told as unknown. The count in the type has to grow with a new entry.
constexpr std::array<std::pair<std::uint32_t, AtkRole>, 26> kRoles = {{
    {msaa::ROLE_TITLEBAR, ATK_ROLE_TITLE_BAR},
    {msaa::ROLE_MENUBAR, ATK_ROLE_MENU_BAR},
    {msaa::ROLE_SCROLLBAR, ATK_ROLE_SCROLL_BAR},
    {msaa::ROLE_MENUPOPUP, ATK_ROLE_MENU},
    {msaa::ROLE_MENUITEM, ATK_ROLE_MENU_ITEM},
    {msaa::ROLE_TOOLTIP, ATK_ROLE_TOOL_TIP},
    {msaa::ROLE_PANE, ATK_ROLE_PANEL},
    {msaa::ROLE_DIALOG, ATK_ROLE_DIALOG},
    {msaa::ROLE_GROUPING, ATK_ROLE_GROUPING},
    {msaa::ROLE_TOOLBAR, ATK_ROLE_TOOL_BAR},
    {msaa::ROLE_STATUSBAR, ATK_ROLE_STATUSBAR},
    {msaa::ROLE_COLUMNHEADER, ATK_ROLE_COLUMN_HEADER},
    {msaa::ROLE_LINK, ATK_ROLE_LINK},
    {msaa::ROLE_LIST, ATK_ROLE_LIST},
    {msaa::ROLE_LISTITEM, ATK_ROLE_LIST_ITEM},
    {msaa::ROLE_PAGETAB, ATK_ROLE_PAGE_TAB},
    {msaa::ROLE_STATICTEXT, ATK_ROLE_STATIC},
    {msaa::ROLE_TEXT, ATK_ROLE_ENTRY},
    {msaa::ROLE_PUSHBUTTON, ATK_ROLE_PUSH_BUTTON},
    {msaa::ROLE_CHECKBUTTON, ATK_ROLE_CHECK_BOX},
    {msaa::ROLE_RADIOBUTTON, ATK_ROLE_RADIO_BUTTON},
    {msaa::ROLE_COMBOBOX, ATK_ROLE_COMBO_BOX},
    {msaa::ROLE_PROGRESSBAR, ATK_ROLE_PROGRESS_BAR},
    {msaa::ROLE_SLIDER, ATK_ROLE_SLIDER},
    {msaa::ROLE_BUTTONDROPDOWN, ATK_ROLE_PUSH_BUTTON_MENU},
    {msaa::ROLE_PAGETABLIST, ATK_ROLE_PAGE_TAB_LIST},
}};

// States that carry over bit by bit. Unavailable and invisible are not among them: ATK states the
// opposite, so PeerRefStateSet handles those two itself.
constexpr std::array<std::pair<std::uint32_t, AtkStateType>, 9> kAtkStates = {{
    {msaa::STATE_SELECTED, ATK_STATE_SELECTED},
    {msaa::STATE_FOCUSED, ATK_STATE_FOCUSED},
    {msaa::STATE_PRESSED, ATK_STATE_PRESSED},
    {msaa::STATE_CHECKED, ATK_STATE_CHECKED},
    {msaa::STATE_EXPANDED, ATK_STATE_EXPANDED},
    {msaa::STATE_COLLAPSED, ATK_STATE_COLLAPSED},
    {msaa::STATE_FOCUSABLE, ATK_STATE_FOCUSABLE},
    {msaa::STATE_SELECTABLE, ATK_STATE_SELECTABLE},
    {msaa::STATE_LINKED, ATK_STATE_VISITED},
}};

const gchar* PeerGetName(AtkObject* object) {
  PeerData& data = DataOf(object);
  std::optional<std::wstring> name;
  if (const auto server = Live(object)) server->get_accName(kSelf, name);
  // The returned pointer stays valid until the name is asked again or the peer is finalized. An
  // object that is gone, or one without a name, gives an empty string, not null.
  data.name = name ? platform::os::Utf8FromWide(*name) : std::string();
  return data.name.c_str();
}

gint PeerGetNChildren(AtkObject* object) {
  const auto server = Live(object);
  if (!server) return 0;
  // A request for the root is a request for the window's object: the page's
  // objects are built again after a change.
  if (server->Standard() != nullptr) server->Window().Rebuild();
  // Counted after the rebuild, so the number fits the children a reader asks for next; it stays 0
  // if the call fails.
  std::int32_t count = 0;
  server->get_accChildCount(count);
  return count;
}

AtkObject* PeerRefChild(AtkObject* object, gint index) {
  const auto server = Live(object);
  std::shared_ptr<AccServer> child;
  // ATK counts children from 0 and the child ids start at 1, so index 0 asks for id 1.
  if (!server || index < 0 || server->get_accChild(AccVariant::I4(index + 1), child) != msaa::HResult::kOk || !child) {
    return nullptr;
  }
  AtkObject* peer = AccessiblePeerOf(*child);
  // A peer learns its parent when it is reached through it; the test spares setting the same
  // parent again.
  if (atk_object_get_parent(peer) != object) atk_object_set_parent(peer, object);
  // ATK's caller owns the reference it gets from this call, so one is added to the one the server
  // holds.
  return ATK_OBJECT(g_object_ref(peer));
}

gint PeerIndexInParent(AtkObject* object) {
  const auto server = Live(object);
  if (!server) return -1;
  // Live has just checked the connection, so the behavior is not null here.
  const platform::htmlkit::Element own = server->Behavior()->GetElement();
  const auto parent = GetAccessibleObject(FindAccessibleAncestor(own));
  // An object without an accessible ancestor, such as the root's, is told as the first child. The
  // -1 at the end means that the ancestor's collected children do not include this element.
  if (!parent || parent->Behavior() == nullptr) return 0;
  const auto& siblings = parent->Behavior()->Children();
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i] == own) return static_cast<gint>(i);
  }
  return -1;
}

AtkRole PeerGetRole(AtkObject* object) {
  const auto server = Live(object);
  AccVariant role;
  if (!server || server->get_accRole(kSelf, role) != msaa::HResult::kOk) return ATK_ROLE_UNKNOWN;
  for (const auto& [number, atk_role] : kRoles) {
    if (static_cast<std::int32_t>(number) == role.i4) return atk_role;
  }
  return ATK_ROLE_UNKNOWN;
}

AtkStateSet* PeerRefStateSet(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  const auto server = Live(object);
  AccVariant state;
  if (!server || server->get_accState(kSelf, state) != msaa::HResult::kOk) {
    // A gone object has this state and no other, which tells a reader to drop it.
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  const auto bits = static_cast<std::uint32_t>(state.i4);
  // These two bits are negative, so their absence adds states. A focused but invisible element,
  // for example, comes out as enabled, sensitive and focused, without visible or showing.
  if ((bits & msaa::STATE_UNAVAILABLE) == 0) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if ((bits & msaa::STATE_INVISIBLE) == 0) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
  }
  for (const auto& [bit, atk_state] : kAtkStates) {
    if ((bits & bit) != 0) atk_state_set_add_state(set, atk_state);
  }
  return set;
}

void PeerInit(GTypeInstance* instance, gpointer) {
  // Runs inside g_object_new, so DataOf can be used as soon as the object is returned.
  static_cast<PeerObject*>(static_cast<void*>(instance))->data = new PeerData();
}

void PeerFinalize(GObject* object) {
  auto* peer = static_cast<PeerObject*>(static_cast<void*>(object));
  delete peer->data;
  peer->data = nullptr;
  // Handed to the parent class last, since the instance must not be touched after that.
  G_OBJECT_CLASS(peer_parent_class)->finalize(object);
}

void PeerClassInit(gpointer klass, gpointer) {
  // Slots not replaced below keep AtkObject's own behaviour, the parent among them, which is why
  // PeerRefChild sets it explicitly.
  peer_parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = PeerFinalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = PeerGetName;
  atk->get_n_children = PeerGetNChildren;
  atk->ref_child = PeerRefChild;
  atk->get_index_in_parent = PeerIndexInParent;
  atk->get_role = PeerGetRole;
  atk->ref_state_set = PeerRefStateSet;
}

// ---- AtkComponent: the extents of accLocation ----

void PeerGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = -1;
  // The -1 values written above remain the answer when the object is gone or has no place on the
  // screen.
  const auto server = Live(component);
  platform::ui::Rect rect;
  if (!server || server->accLocation(rect, kSelf) != msaa::HResult::kOk) return;
  *x = rect.x;
  *y = rect.y;
  *width = rect.width;
  *height = rect.height;
  if (coords == ATK_XY_WINDOW) {
    // Relative to the toplevel: less the root object's own place on the screen.
    AtkObject* top = ATK_OBJECT(component);
    // The climb ends at the first parent that is not one of these peers, so a toolkit accessible
    // above the page is not taken for the root.
    while (atk_object_get_parent(top) != nullptr &&
           G_TYPE_CHECK_INSTANCE_TYPE(atk_object_get_parent(top), PeerType())) {
      top = atk_object_get_parent(top);
    }
    const auto root = Live(top);
    platform::ui::Rect window;
    // An element at 340, 260 in a root at 300, 200 is told at 40, 60. If the root has no place,
    // the screen coordinates stand.
    if (root && root->accLocation(window, kSelf) == msaa::HResult::kOk) {
      *x -= window.x;
      *y -= window.y;
    }
  }
}

void ComponentInit(gpointer iface, gpointer) { static_cast<AtkComponentIface*>(iface)->get_extents = PeerGetExtents; }

// ---- AtkAction: the access key as the key binding ----

gint PeerNActions(AtkAction*) { return 1; }
const gchar* PeerActionName(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }
gboolean PeerDoAction(AtkAction* action, gint index) {
  const auto server = Live(action);
  // TRUE means that the click was accepted, not that it has happened: it runs on the main loop's
  // next turn.
  return server && index == 0 && server->accDoDefaultAction(kSelf) == msaa::HResult::kOk ? TRUE : FALSE;
}
const gchar* PeerKeybinding(AtkAction* action, gint index) {
  const auto server = Live(action);
  std::optional<std::wstring> shortcut;
  if (!server || index != 0 || server->get_accKeyboardShortcut(kSelf, shortcut) != msaa::HResult::kOk || !shortcut) {
    return nullptr;
  }
  PeerData& data = DataOf(action);
  // Kept in the peer's data for the same reason as the name, and replaced by the next request.
  data.keybinding = platform::os::Utf8FromWide(*shortcut);
  return data.keybinding.c_str();
}

void ActionInit(gpointer iface, gpointer) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->get_n_actions = PeerNActions;
  action->get_name = PeerActionName;
  action->do_action = PeerDoAction;
  action->get_keybinding = PeerKeybinding;
}

// ---- AtkValue: a progress bar's percentage ----

std::optional<std::wstring> ValueText(gpointer object) {
  const auto server = Live(object);
  std::optional<std::wstring> value;
  // The result code is not needed: a refused request leaves the value unset, which
  // PeerValueAndText turns into 0 and an empty text.
  if (server) server->get_accValue(kSelf, value);
  return value;
}

void PeerValueAndText(AtkValue* value, gdouble* number, gchar** text) {
  const auto answer = ValueText(value);
  const std::string utf8 = answer ? platform::os::Utf8FromWide(*answer) : std::string();
  // The number is read from the start of the text and ends at the first character that does not
  // belong to it: "45%" gives 45, and a text without a leading number gives 0.
  if (number != nullptr) *number = std::strtod(utf8.c_str(), nullptr);
  // A copy, which the caller has to free.
  if (text != nullptr) *text = g_strdup(utf8.c_str());
}

void PeerCurrentValue(AtkValue* value, GValue* out) {
  gdouble number = 0;
  PeerValueAndText(value, &number, nullptr);
  // The GValue is given its type here, so it must arrive zeroed and not yet initialised.
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, number);
}

void ValueInit(gpointer iface, gpointer) {
  auto* value = static_cast<AtkValueIface*>(iface);
  // ATK's newer and older ways to ask for a value are both answered from the same text, so a
  // reader gets the same number by either.
  value->get_value_and_text = PeerValueAndText;
  value->get_current_value = PeerCurrentValue;
}

GType PeerType() {
  // A type name can be registered only once in a process; the static local makes the first call
  // register it and later ones reuse the number.
  static const GType type = [] {
    const GType registered = g_type_register_static_simple(ATK_TYPE_OBJECT, "VeilpathAccessible", sizeof(PeerClass),
                                                           PeerClassInit, sizeof(PeerObject), PeerInit, GTypeFlags{});
    const GInterfaceInfo component{ComponentInit, nullptr, nullptr};
    const GInterfaceInfo action{ActionInit, nullptr, nullptr};
    const GInterfaceInfo value{ValueInit, nullptr, nullptr};
    // The interfaces are added before the type is handed out, so no peer can be created without
    // them.
    g_type_add_interface_static(registered, ATK_TYPE_COMPONENT, &component);
    g_type_add_interface_static(registered, ATK_TYPE_ACTION, &action);
    g_type_add_interface_static(registered, ATK_TYPE_VALUE, &value);
    return registered;
  }();
  return type;
}

// Null until AccessiblePeerOf has made a peer, which the notifications take as a sign that no
// reader has come to this object.
AtkObject* ExistingPeer(AccServer& object) { return static_cast<AtkObject*>(object.peer.get()); }

// The window's own accessible: the toplevel's title, state and place.
class WindowAccessible final : public StandardAccessible {
 public:
  WindowAccessible(GtkWidget* canvas, std::function<std::wstring()> caption)
      : canvas_(canvas), caption_(std::move(caption)) {}
  std::wstring Name() override {
    GtkWidget* top = Top();
    const gchar* title = top != nullptr ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
    // An empty title counts as none, and the caption given at construction is used instead.
    if (title != nullptr && title[0] != '\0') return platform::os::WideFromUtf8(title);
    return caption_ ? caption_() : std::wstring();
  }
  std::uint32_t State() override {
    GtkWidget* top = Top();
    std::uint32_t bits = msaa::STATE_FOCUSABLE;
    // Without a toplevel the canvas is in no window yet, so it is told as invisible.
    if (top == nullptr || !gtk_widget_get_visible(top)) bits |= msaa::STATE_INVISIBLE;
    if (top != nullptr && gtk_window_is_active(GTK_WINDOW(top))) bits |= msaa::STATE_FOCUSED;
    return bits;
  }
  std::optional<platform::ui::Rect> Location() override {
    GdkWindow* window = gtk_widget_get_window(canvas_);
    // The canvas has no GDK window until it is realised, and so no place on the screen.
    if (window == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    return platform::ui::Rect{x, y, gtk_widget_get_allocated_width(canvas_), gtk_widget_get_allocated_height(canvas_)};
  }
  std::optional<std::wstring> KeyboardShortcut() override { return std::nullopt; }
  AccVariant Focus() override { return AccVariant::I4(msaa::CHILDID_SELF); }
  AccVariant Navigate(std::int32_t) override { return {}; }

 private:
  GtkWidget* Top() const {
    GtkWidget* top = gtk_widget_get_toplevel(canvas_);
    // GTK returns the topmost ancestor even when it is no window; the test keeps such a widget
    // from being cast to GtkWindow.
    return top != nullptr && gtk_widget_is_toplevel(top) ? top : nullptr;
  }
  // Borrowed: no reference is taken, so the canvas has to live for as long as this object is
  // asked.
  GtkWidget* canvas_;
  std::function<std::wstring()> caption_;
};

}  // namespace

AtkObject* AccessiblePeerOf(AccServer& object) {
  if (AtkObject* existing = ExistingPeer(object)) return existing;
  auto* peer = static_cast<AtkObject*>(g_object_new(PeerType(), nullptr));
  DataOf(peer).server = object.shared_from_this();
  atk_object_initialize(peer, nullptr);
  // The server takes over the reference from g_object_new and releases it with itself. A reader's
  // own reference can keep the peer longer, and Live then finds no server.
  object.peer = std::shared_ptr<void>(peer, [](void* held) { g_object_unref(held); });
  return peer;
}

std::intptr_t AccessiblePeerHandle(AccServer& object) {
  // The handle is a borrowed pointer: no reference is added for whoever receives it.
  return reinterpret_cast<std::intptr_t>(AccessiblePeerOf(object));
}

void NotifyAccessiblePeer(AccServer& object, std::uint32_t event) {
  AtkObject* peer = ExistingPeer(object);
  AtkObject* parent = peer != nullptr ? atk_object_get_parent(peer) : nullptr;
  switch (event) {
    case EVENT_OBJECT_SHOW:
      if (const auto ancestor = GetAccessibleObject(FindAccessibleAncestor(
              object.Behavior() != nullptr ? object.Behavior()->GetElement() : platform::htmlkit::Element()))) {
        // The shown object needs no peer for this, but its nearest accessible ancestor does:
        // without one no reader has come to this part of the page.
        if (AtkObject* parent_peer = ExistingPeer(*ancestor)) {
          g_signal_emit_by_name(parent_peer, "children-changed::add", -1, nullptr);
        }
      }
      break;
    case EVENT_OBJECT_HIDE:
      if (peer == nullptr) break;
      // The object is told as defunct before its parent reports the removal.
      atk_object_notify_state_change(peer, ATK_STATE_DEFUNCT, TRUE);
      if (parent != nullptr) g_signal_emit_by_name(parent, "children-changed::remove", -1, peer);
      break;
    case EVENT_OBJECT_FOCUS:
      if (peer != nullptr) atk_object_notify_state_change(peer, ATK_STATE_FOCUSED, TRUE);
      break;
    case EVENT_OBJECT_NAMECHANGE:
      // ATK tells readers of a property's change through its notification.
      if (peer != nullptr) g_object_notify(G_OBJECT(peer), "accessible-name");
      break;
    // Other events, such as the selection and menu ones, have no counterpart here and are dropped.
    default: break;
  }
}

// Compares the children an object had before a rebuild with those it has now and tells the
// difference. Children that only changed places appear in both lists and are not told.
void NotifyChildrenChanged(AccServer& object, const std::vector<platform::htmlkit::Element>& before) {
  AtkObject* peer = ExistingPeer(object);
  const QvBehav_IAccessible* behavior = object.Behavior();
  if (peer == nullptr || behavior == nullptr) return;
  const auto& after = behavior->Children();
  const auto contains = [](const std::vector<platform::htmlkit::Element>& list, const platform::htmlkit::Element& e) {
    return std::find(list.begin(), list.end(), e) != list.end();
  };
  // Told from the end, so an index is not shifted by a removal already told: if A and C go from A,
  // B, C, the reader hears of C at 2 and then A at 0.
  for (std::size_t i = before.size(); i-- > 0;) {
    if (contains(after, before[i])) continue;
    // A child a reader never reached needs no word; a child is never told as none.
    const auto gone = GetAccessibleObject(before[i]);
    if (AtkObject* gone_peer = gone ? ExistingPeer(*gone) : nullptr) {
      g_signal_emit_by_name(peer, "children-changed::remove", static_cast<guint>(i), gone_peer);
    }
  }
  // Told from the front, so each index fits the list as the reader has it by then: B becoming A,
  // B, C gives A at 0 and C at 2.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (contains(before, after[i])) continue;
    const auto came = GetAccessibleObject(after[i]);
    if (!came) continue;
    // Unlike a removed child, a new one gets a peer if it has none, because the signal has to name
    // it.
    AtkObject* came_peer = AccessiblePeerOf(*came);
    // Set before the signal, so a reader that asks the new child for its parent at once gets this
    // object.
    if (atk_object_get_parent(came_peer) != peer) atk_object_set_parent(came_peer, peer);
    g_signal_emit_by_name(peer, "children-changed::add", static_cast<guint>(i), came_peer);
  }
}

std::shared_ptr<StandardAccessible> WindowStandardAccessible(GtkWidget* canvas, std::function<std::wstring()> caption) {
  return std::make_shared<WindowAccessible>(canvas, std::move(caption));
}
