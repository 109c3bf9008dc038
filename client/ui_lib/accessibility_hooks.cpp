#include "client/ui_lib/accessibility_hooks.h"

#include "client/ui_lib/acc_server.h"
#include "client/ui_lib/access_keys.h"
#include "client/ui_lib/accessible_peer.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/qv_behav_iaccessible.h"
#include "client/ui_lib/qv_htm_base.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/gtk/html_view.h"

#include <gtk/gtk.h>

namespace {

using platform::htmlkit::Element;

// The kit control type the system's set-up compares with; the kit has none of that number.
constexpr int kControlType43 = 43;

class HostAccWindow final : public AccWindow {
 public:
  explicit HostAccWindow(platform::ui::WindowHandle window) : window_(window) {}

  bool HasKeyboardFocus() const override {
    const platform::htmlkit::HtmlView* view = View();
    return view != nullptr && gtk_widget_has_focus(view->Canvas()) != FALSE;
  }
  bool HasParentWindow() const override { return false; }
  std::optional<platform::ui::Rect> ScreenBox(const Element& element) const override {
    platform::htmlkit::HtmlView* view = View();
    if (view == nullptr) return std::nullopt;
    auto box = view->GetView().Box(element, platform::htmlkit::BoxKind::kBorder);
    GdkWindow* canvas = gtk_widget_get_window(view->Canvas());
    if (!box || canvas == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(canvas, &x, &y);
    box->x += x;
    box->y += y;
    return box;
  }
  void Focus() override {
    if (platform::htmlkit::HtmlView* view = View()) gtk_widget_grab_focus(view->Canvas());
  }
  void Rebuild() override {
    // Only after a change: a window answers a request with more than its object (a toaster takes the focus).
    QvApp* app = QvApp::Current();
    QvHtm_Base* host = app != nullptr ? app->FindHostByWindow(window_) : nullptr;
    if (host == nullptr) return;
    if (!host->accessibility_initialised) {
      platform::ui::SendMessage(window_, WM_GETOBJECT, 0, OBJID_CLIENT);
    } else {
      // A reader may ask before the view's next turn has followed a change.
      FollowPageChanges(*host);
    }
  }

 private:
  platform::htmlkit::HtmlView* View() const {
    QvApp* app = QvApp::Current();
    QvHtm_Base* host = app != nullptr ? app->FindHostByWindow(window_) : nullptr;
    return host != nullptr ? host->GetView() : nullptr;
  }

  platform::ui::WindowHandle window_;
};

}  // namespace

std::shared_ptr<AccWindow> AccWindowOfHost(const QvHtm_Base* host) {
  return std::make_shared<HostAccWindow>(host != nullptr ? host->GetHwnd() : 0);
}

void NotifyWinEvent(std::uint32_t event, platform::ui::WindowHandle window, std::int32_t object, std::uint32_t) {
  QvApp* app = QvApp::Current();
  QvHtm_Base* host = app != nullptr ? app->FindHostByWindow(window) : nullptr;
  if (host == nullptr || object < 0) return;
  const Element element = host->GetDocument().FindByUid(static_cast<std::uint32_t>(object));
  if (const auto accessible = GetAccessibleObject(element)) NotifyAccessiblePeer(*accessible, event);
}

void RefreshAccessibleChildren(AccServer& object) {
  if (QvBehav_IAccessible* behavior = object.Behavior()) behavior->CollectChildren();
}

void MakeElementAccessible(const Element& element) {
  if (const auto object = GetAccessibleObject(element)) {
    if (static_cast<int>(element.GetControlType()) != kControlType43) RefreshAccessibleChildren(*object);
    return;
  }
  const std::string previous =
      element.GetStyleAttribute("behavior").value_or(element.ComputedStyle("behavior").value_or(""));
  element.SetStyleAttribute("behavior", previous.empty() ? "QvBehav_IAccFactory" : "QvBehav_IAccFactory " + previous);
}

void MakeElementTreeAccessible(const Element& element) {
  if (!element) return;
  const std::uint32_t role = AccessibleRoleOfElement(element);
  if (role != 0) MakeElementAccessible(element);
  if (role == msaa::ROLE_PUSHBUTTON) return;
  for (std::size_t i = 0; i < element.ChildCount(); ++i) MakeElementTreeAccessible(element.Child(i));
}

void EnableAccessKeysForWindow(QvHtm_Base& host) {
  QvApp* app = QvApp::Current();
  const Element root = host.GetRootElement();
  auto* keys = dynamic_cast<AccessKeysBehavior*>(app != nullptr ? app->FindBehavior("accesskeys") : nullptr);
  if (!root || keys == nullptr) return;
  keys->ShowForScreenReader(root);
}

namespace {

// Every object's children list emptied: the next set-up collects them again.
void DropChildrenLists(const QvHtm_Base& host) {
  const Element root = host.GetRootElement();
  // Without a reader's objects there is nothing to drop: skip the walk that every page load would pay.
  if (!root || AccServer::LiveCount() == 0) return;
  for (const Element& element : SelectElements(root, "[IAccPtr]", true)) {
    if (const auto object = GetAccessibleObject(element); object && object->Behavior() != nullptr) {
      object->Behavior()->ClearChildren();
    }
  }
}

// The built objects made to stand for the page as it is now, and a reader told of each object
// whose children or name changed.
void RebuildAndTell(QvHtm_Base& host) {
  struct Before {
    std::shared_ptr<AccServer> object;
    std::vector<Element> children;
  };
  std::vector<Before> before;
  for (const Element& element : SelectElements(host.GetRootElement(), "[IAccPtr]", true)) {
    if (auto object = GetAccessibleObject(element); object && object->Behavior() != nullptr) {
      before.push_back({object, object->Behavior()->Children()});
    }
  }
  DropChildrenLists(host);
  host.accessibility_initialised = false;
  // Built again as for a reader's request, without what a window does besides (a toaster takes the focus).
  HtmlWindowGetObject(host, 0, OBJID_CLIENT, host.accessibility_initialised);
  for (const Before& was : before) {
    QvBehav_IAccessible* behavior = was.object->Behavior();
    if (behavior == nullptr) continue;
    const Element element = behavior->GetElement();
    const auto uid = static_cast<std::int32_t>(element.Uid());
    if (behavior->Children() != was.children) NotifyChildrenChanged(*was.object, was.children);
    if (behavior->NameChanged()) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, host.GetHwnd(), uid, 0);
  }
}

}  // namespace

void AccessibilityRefresh(QvHtm_Base& host) {
  host.accessibility_dirty = false;
  // A reader's built objects keep following the page: nothing asks for the root again to rebuild them.
  if (host.accessibility_initialised && AccServer::LiveCount() != 0) {
    RebuildAndTell(host);
    return;
  }
  host.accessibility_initialised = false;
  DropChildrenLists(host);
}

void FollowPageChanges(QvHtm_Base& host) {
  if (!host.accessibility_initialised || host.GetDocument().Version() == host.accessibility_version) return;
  RebuildAndTell(host);
}

std::intptr_t HtmlWindowGetObject(QvHtm_Base& host, std::uint32_t, std::int32_t object_id, bool& initialised) {
  const Element root = host.GetRootElement();
  if (!root) return 0;
  Element element;
  if (object_id == OBJID_CLIENT) {
    if (!initialised) {
      root.SetAttribute("role", "panel");
      MakeElementTreeAccessible(root);
      EnableAccessKeysForWindow(host);
      host.GetDocument().Update();
      initialised = true;
      // Building changed the page (roles, behaviors, keys): the objects stand for it as it is now.
      host.accessibility_version = host.GetDocument().Version();
    }
    element = root;
  } else if (object_id > 0 && initialised) {
    element = host.GetDocument().FindByUid(static_cast<std::uint32_t>(object_id));
  }
  const auto object = GetAccessibleObject(element);
  return object ? AccessiblePeerHandle(*object) : 0;
}
