/*
 * Turns window messages, keys and mouse positions into actions of an HTML dialog. WindowProc is
 * the hub: it saves state on destruction, mirrors activation into the page, runs commands sent by
 * behaviours and passes notifications on. Keys reach OnKeyDown by two routes, as a window message
 * or through OnKey when the page left them unhandled. HitTest lets parts of the page act as the
 * window's frame and caption.
 */
#include "client/browser/browser_window_params.h"
#include "client/ui_lib/access_keys.h"
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/element_states.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "client/ui_lib/ui_language.h"
#include "client/ui_lib/window_messages.h"
#include "platform/htmlkit/gtk/html_view.h"

#include <gtk/gtk.h>

namespace {

using platform::htmlkit::Element;
namespace key = platform::htmlkit::key;
namespace hit = platform::ui::hit;
namespace message = platform::ui::message;

// Corners reach further than edges, so that diagonal resizing is easier to hit; HitTest relies on
// testing them first.
constexpr int kCorner = 12;
constexpr int kEdgeTop = 6;
constexpr int kEdgeBottom = 6;
constexpr int kEdgeRight = 5;
constexpr int kEdgeLeft = 6;

// One-shot idle callback: G_SOURCE_REMOVE keeps GLib from calling it again with the freed pointer.
gboolean DeleteDialog(gpointer data) {
  delete static_cast<QvHtm_Dialog*>(data);
  return G_SOURCE_REMOVE;
}

}  // namespace

// The result is 1 for a key or command that was taken, a hit code for a hit test, the
// accessibility answer for WM_GETOBJECT, and 0 otherwise. For some messages wparam or lparam
// carries a pointer, which has to stay valid during the call.
std::intptr_t QvHtm_Dialog::WindowProc(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  QvApp* app = QvApp::Current();
  switch (msg) {
    case message::kCreate:
      if (app != nullptr) app->StampLastPopupClosed();
      return 0;
    case message::kDestroy:
      // Rectangle and element states are written before deletion is queued, while the page can
      // still be read. With UiLanguageSet set, neither is written.
      if (!UiLanguageSet) {
        SaveWindowRect();
        SaveRegStates(GetRootElement());
      }
      if (app != nullptr) app->StampLastPopupClosed();
      // Deletion waits for the main loop, since this very method is still running on the object.
      if (delete_after_destroy) g_idle_add(DeleteDialog, this);
      return 0;
    case message::kEndSession:
      if (!UiLanguageSet) SaveWindowRect();
      return 0;
    case message::kClose: OnCancel(); return 0;
    case message::kActivate: {
      SetBodyNa(wparam == platform::ui::kWaInactive);
      if (wparam != platform::ui::kWaInactive && GetView() != nullptr) {
        // The page remembers its focused widget, but GTK keeps a focus of its own; on activation
        // the native child behind that widget gets it back.
        if (const Element focused = GetRootElement().SelectFirst("widget:focus")) {
          if (GtkWidget* child = GetView()->ChildOf(focused)) gtk_widget_grab_focus(child);
        }
      }
      return 0;
    }
    case message::kEnable: SetBodyNa(wparam == 0); return 0;
    // A frameless dialog shows its page itself: it answers for the page's objects.
    case WM_GETOBJECT:
      return HtmlWindowGetObject(*this, static_cast<std::uint32_t>(wparam), static_cast<std::int32_t>(lparam),
                                 accessibility_initialised);
    case message::kKillFocus: ResetAccessKeys(); return 0;
    case message::kSysKeyDown:
      // Both keys clear the access key display; only F4 goes on to cancel the dialog, as kClose
      // does.
      if (wparam == key::kF4 || wparam == key::kDownArrow) ResetAccessKeys();
      if (wparam == key::kF4) OnCancel();
      return 0;
    case message::kKeyDown: return OnKeyDown(static_cast<std::uint32_t>(wparam)) ? 1 : 0;
    case message::kWindowPosChanged: UpdateMaximizeImage(); return 0;
    case message::kNcHitTest: return HitTest(platform::ui::PointParamX(lparam), platform::ui::PointParamY(lparam));
    case message::kNcLButtonDblClk:
      if (window_ != nullptr) {
        const Element button = FindById("maximize_restore");
        // The button's image doubles as the state: "maximize" means the next double click
        // maximises. UpdateMaximizeImage sets the same attribute from the window's real state
        // after position changes.
        if (button && button.AttributeOr("image") == "maximize") {
          window_->Maximize();
          button.SetAttribute("image", "restore");
        } else {
          window_->Restore();
          if (button) button.SetAttribute("image", "maximize");
        }
      }
      return 0;
    case WM_QV_BEHAVIOR_COMMAND: {
      // The kind in wparam is checked before lparam is read as a record.
      if (!IsBehaviorCommandKind(wparam) || lparam == 0) return 0;
      const auto& record = *reinterpret_cast<const BehaviorCommandRecord*>(lparam);
      QvHtm_Command command(record.command, record.element);
      // Tracking comes before the command runs. A command that is not itself a chain and has a
      // chain id of 0 or more is not tracked here.
      if (app != nullptr && (command.is_chain || command.chain_id < 0)) app->TrackIpmCommand(command, this);
      return RunPageCommand(command) ? 1 : 0;
    }
    case WM_QVHTM_NOTIFY:
      // Subscribers are notified before a reload, so the elements of the old page still hear it.
      NotifySubscribedElements(wparam, lparam);
      if (wparam == kReloadPageNotification) ReloadPage();
      return 0;
    case WM_QVHTM_NOTIFY_DATA: DispatchNotification(wparam); return 0;
    case WM_BROWSER_PAGE_LOADED: {
      if (wparam == 0) return 0;
      const auto& params = *reinterpret_cast<const BrowserWindowParams*>(wparam);
      if (const Element element = FindById(params.id)) {
        // The element gets the event before it is marked "ready"; Update then lets styles that
        // depend on the attribute take effect.
        element.SendEvent(QVHTM_LOADED_EVENT, element);
        element.SetAttribute("ready", "");
        GetDocument().Update();
      }
      return 0;
    }
    default: return 0;
  }
}

// OnKey depends on the key group being part of this mask.
std::uint32_t QvHtm_Dialog::Subscription() const { return QvHtm_Base::Subscription() | platform::htmlkit::group::kKey; }

bool QvHtm_Dialog::OnKey(const Element&, platform::htmlkit::KeyEvent& key_event) {
  // A key down that went through the page unhandled (bubbling, no handled bit).
  if (key_event.code != key::kDown) return false;
  // With a popup open, Escape is left to the popup; otherwise one press could close the whole
  // dialog.
  if (key_event.key_code == key::kEscape && !GetDocument().Popups().empty()) return false;
  return OnKeyDown(key_event.key_code);
}

void QvHtm_Dialog::ResetAccessKeys() {
  QvApp* app = QvApp::Current();
  // The cast yields null for a missing application or behaviour as well as for another type, so
  // one test covers them all.
  if (auto* keys = dynamic_cast<AccessKeysBehavior*>(app != nullptr ? app->FindBehavior("accesskeys") : nullptr)) {
    keys->ResetDisplay(GetRootElement());
  }
}

void QvHtm_Dialog::UpdateMaximizeImage() {
  const Element button = FindById("maximize_restore");
  if (button && window_) button.SetAttribute("image", window_->IsMaximized() ? "restore" : "maximize");
}

// A key the page did not take; true when the dialog took it.
bool QvHtm_Dialog::OnKeyDown(std::uint32_t key_code) {
  WinApp* app = WinApp::Current();
  platform::htmlkit::HtmlView* view = GetView();
  switch (key_code) {
    case key::kEscape:
      // Escape does not cancel the application's main window.
      if (app != nullptr && app->MainWindow() == this) return false;
      OnCancel();
      return true;
    case key::kReturn: {
      const Element focused = GetDocument().FocusElement();
      if (focused) {
        const auto type = focused.GetControlType();
        // A list, button or drop-down with the focus keeps Return for itself. Anywhere else,
        // Return clicks the page's default button, if there is one.
        if (FindSelfOrAncestor(focused, ".list", 10) || type == platform::htmlkit::ControlType::kButton ||
            type == platform::htmlkit::ControlType::kSelectSingle) {
          return false;
        }
      }
      const Element button = FindFirst(GetRootElement(), "[default_button]");
      if (!button) return false;
      button.PostEvent(platform::htmlkit::event::kButtonClick, button);
      return true;
    }
    case key::kLeft:
    case key::kUpArrow:
      // Arrow keys that arrive here walk the focus: left and up act as Shift+Tab, right and down
      // as Tab.
      if (view != nullptr) view->GetView().Key(key::kDown, key::kTab, key::kShiftPressed);
      return true;
    case key::kRight:
    case key::kDownArrow:
      if (view != nullptr) view->GetView().Key(key::kDown, key::kTab, 0);
      return true;
    case key::kF1: QvHtm_Command(L"app:help").Execute(GetHwnd()); return true;
    default: return false;
  }
}

// Works in distances from the four window edges. In a resizable window 800 wide, x = 796 leaves
// right = 4 and, away from the corners, hits the right edge; x = 795 leaves 5 and does not.
std::intptr_t QvHtm_Dialog::HitTest(int screen_x, int screen_y) const {
  if (GetHelperWnd() != nullptr || !window_) return hit::kClient;
  const platform::ui::Rect rect = window_->WindowRect();
  const int x = screen_x - rect.x;
  const int y = screen_y - rect.y;
  const int right = rect.width - x;
  const int bottom = rect.height - y;
  if ((Options() & kDialogResizable) != 0) {
    // Corners come before edges because their zones overlap: the point 8, 3 is within 12 of both
    // sides and counts as top left, not top.
    if (x < kCorner && y < kCorner) return hit::kTopLeft;
    if (right < kCorner && y < kCorner) return hit::kTopRight;
    if (x < kCorner && bottom < kCorner) return hit::kBottomLeft;
    if (right < kCorner && bottom < kCorner) return hit::kBottomRight;
    if (y < kEdgeTop) return hit::kTop;
    if (bottom < kEdgeBottom) return hit::kBottom;
    if (right < kEdgeRight) return hit::kRight;
    if (x < kEdgeLeft) return hit::kLeft;
  }
  platform::htmlkit::HtmlView* view = GetView();
  if (view == nullptr) return hit::kClient;
  // Tests a point relative to the window's corner against an element's box; an element that is
  // missing or has no box counts as outside.
  const auto inside = [&](std::string_view id) {
    const Element element = FindById(id);
    const auto box = element ? view->GetView().Box(element) : std::nullopt;
    return box && box->Contains(platform::htmlkit::Point{x, y});
  };
  // Content wins where it overlaps the caption. The buttons in the caption also stay client area,
  // so they receive clicks instead of dragging the window.
  if (inside("dlg_content") || inside("hove_fix")) return hit::kClient;
  if (inside("caption")) {
    for (const char* button : {"maximize_restore", "minimize", "close", "help"}) {
      if (inside(button)) return hit::kClient;
    }
    return hit::kCaption;
  }
  return hit::kClient;
}
