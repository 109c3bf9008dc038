/*
 * Turns the kit's behavior events into commands, accessibility notices and updates of the page,
 * and creates and destroys the native controls behind widget elements. A click becomes a
 * QvHtm_Command that RunPageCommand passes through the policy for remote documents, then to the
 * window, then to the command's own target. Controls are linked to their element on creation, and
 * OnDestroyControl undoes that link by the same element.
 */
#include "client/browser/browser_window_params.h"
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/flash_host.h"
#include "client/ui_lib/kzr_push_chart.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/qv_htm_child.h"
#include "platform/os/utf8.h"

#include <gtk/gtk.h>

namespace {

namespace event = platform::htmlkit::event;
using platform::htmlkit::ControlType;
using platform::htmlkit::Element;

// Phase and handled flags are part of the event code, so a flagged event matches its own case in
// the switch and not that of the plain code.
constexpr std::uint32_t kMenuItemClickSinking = event::kMenuItemClick | event::kSinking;
constexpr std::uint32_t kContextMenuSetupSinking = event::kContextMenuSetup | event::kSinking;
constexpr std::uint32_t kSelectionChangedHandled = event::kSelectSelectionChanged | event::kHandled;

// Removes at most one backtick from each end, so "``a`" gives "`a". A lone backtick gives empty
// text: the first test removes it and the second finds nothing.
std::string StripEnclosingBackticks(std::string text) {
  if (text.starts_with('`')) text.erase(0, 1);
  if (text.ends_with('`')) text.pop_back();
  return text;
}

}  // namespace

bool QvHtm_Base::OnEvent(const Element&, platform::htmlkit::BehaviorEvent& behavior_event) {
  return OnBehaviorEvent(behavior_event);
}

bool QvHtm_Base::RunPageCommand(QvHtm_Command& command) {
  QvApp* app = QvApp::Current();
  RemoteContentPolicy::Reach reach = RemoteContentPolicy::Reach::kAll;
  if (IsRemote(command.source)) {
    // Without an application there is no policy to ask, so a remote command is refused.
    reach = app != nullptr ? app->GetRemoteContentPolicy().CommandReach(command) : RemoteContentPolicy::Reach::kNothing;
    if (reach == RemoteContentPolicy::Reach::kNothing) {
      RefuseRemote(L"command \"" + command.text + L"\"");
      OnRefusedCommand(command);
      return false;
    }
  }
  // The window's own verbs come first. A reach between nothing and all stops here: the command may
  // be handled by the window but is not executed on its target.
  bool handled = OnQvCommand(command);
  if (!handled && reach == RemoteContentPolicy::Reach::kAll) handled = command.Execute(GetHwnd());
  return handled;
}

bool QvHtm_Base::OnBehaviorEvent(platform::htmlkit::BehaviorEvent& behavior_event) {
  const Element& target = behavior_event.target;
  switch (behavior_event.code) {
    case event::kButtonClick:
    case event::kMenuItemClick: {
      const ControlType type = target.GetControlType();
      if (type == ControlType::kCheckBox || type == ControlType::kRadio) {
        // A screen reader is told of the selection before the command runs.
        NotifyWinEvent(EVENT_OBJECT_SELECTION, GetHwnd(), static_cast<std::int32_t>(target.Uid()), 0);
      }
      // The first attribute present supplies the command, even if it is empty. A button with id
      // "ok" and no qv_command runs "ok"; an element with none of the three is left unhandled.
      auto text = target.GetAttribute("qv_command");
      if (!text) text = target.GetAttribute("id");
      if (!text) text = target.GetAttribute("name");
      if (!text) return false;
      QvHtm_Command command(platform::os::WideFromUtf8(*text), target);
      QvApp* app = QvApp::Current();
      // Tracking happens before RunPageCommand, so it does not depend on whether the command is
      // allowed or handled.
      if (app != nullptr && (command.is_chain || command.chain_id < 0)) {
        app->TrackIpmCommand(command, this);
      }
      return RunPageCommand(command);
    }
    case event::kButtonStateChanged:
    case event::kEditValueChanged:
    case event::kSelectSelectionChanged:
    // One changed value can affect conditions elsewhere, so the evaluation starts at the root.
    // Answering false leaves the event open to other handlers.
    case event::kUiStateChanged: EvaluateConditions(GetRootElement(), true); return false;
    // A reader's objects follow the popup on the view's next turn, as every change of the page.
    case event::kPopupReady:
      NotifyWinEvent(EVENT_SYSTEM_MENUPOPUPSTART, GetHwnd(), static_cast<std::int32_t>(target.Uid()), 0);
      return false;
    case event::kPopupDismissed: {
      NotifyWinEvent(EVENT_SYSTEM_MENUPOPUPEND, GetHwnd(), static_cast<std::int32_t>(target.Uid()), 0);
      // The owner is read before the link is cleared, since it is needed afterwards to drop its
      // has_popup mark. Other popups, and those without an owner, just get the notice above.
      const Element owner = GetOwnerElement(target);
      if (!target.Matches(".qv_combobox_popup") || !owner) return false;
      ClearOwnerElement(target);
      owner.RemoveAttribute("has_popup");
      return true;
    }
    case event::kMenuItemActive:
    case kSelectionChangedHandled: {
      // A list or popup reports its current option and an item reports itself. If neither applies,
      // or nothing is current, the element stays null and no event is sent.
      Element focused;
      if (target.Matches("widget[type=\"select-dropdown\"]") || target.Matches("popup") || target.Matches("select")) {
        focused = target.SelectFirst("option:current");
      } else if (target.Matches("menu li") || target.Matches("widget[type=\"select-dropdown\"] option") ||
                 target.Matches("select option")) {
        focused = target;
      }
      if (focused) NotifyWinEvent(EVENT_OBJECT_FOCUS, GetHwnd(), static_cast<std::int32_t>(focused.Uid()), 0);
      return false;
    }
    case kMenuItemClickSinking: {
      const Element list = target.Parent();
      if (!list || !list.Matches(".qv_combobox_popup")) return false;
      // An item with a "val" attribute gives that value, even an empty one; otherwise its text is
      // the value.
      const std::string value = target.HasAttribute("val") ? target.AttributeOr("val") : target.Text();
      if (const Element owner = GetOwnerElement(list)) {
        // The value is set before the event goes out, so listeners read the new choice.
        owner.SetValue(platform::htmlkit::Value(value));
        owner.SendEvent(event::kSelectSelectionChanged, owner);
      }
      // The click counts as handled even when the popup has no owner to receive the value.
      return true;
    }
    case kContextMenuSetupSinking:
      if (behavior_event.source && behavior_event.source.Matches("#behavior_edit_menu")) {
        // The edit menu gets its strings here, as it is about to be shown.
        ApplyLanguage(behavior_event.source);
      }
      return false;
    default: return false;
  }
}

ChildWindow QvHtm_Base::OnCreateControl(const Element& element) {
  const std::string type = element.AttributeOr("type");
  // Remote pages get no native control; the empty result tells the caller that none was made.
  if (IsRemote(element)) {
    RefuseRemote(L"widget \"" + platform::os::WideFromUtf8(type) + L"\"");
    return {};
  }
  QvApp* app = QvApp::Current();
  ChildWindow created;
  if (type == "QvHtm_Child") {
    auto child = std::make_unique<QvHtm_Child>(GetHwnd(), NextControlId());
    const std::wstring page = platform::os::WideFromUtf8(element.AttributeOr("html"));
    // The child is attached without a helper, and the result is not checked, so a missing page
    // still yields a child window.
    child->AttachToWindow(page, nullptr, false, nullptr);
    // The handle and widget are read before the pointer moves into children_, which owns the child
    // from then on and keeps it alive until OnDestroyControl.
    created = ChildWindow{child->GetSafeHwnd(), child->Widget()};
    children_[element.Uid()] = std::move(child);
  } else if (type == "CKzrPushChart") {
    auto chart = std::make_unique<CKzrPushChart>(NextControlId());
    chart->Look().caption_colour = ColourRgb(49, 58, 66);
    created = ChildWindow{chart->GetSafeHwnd(), chart->Widget()};
    children_[element.Uid()] = std::move(chart);
  } else if (type == "Chromium" && app != nullptr) {
    BrowserWindowParams params;
    params.url = platform::os::WideFromUtf8(element.AttributeOr("url"));
    params.className = element.AttributeOr("className");
    params.id = element.AttributeOr("id");
    params.loading = element.AttributeOr("loading");
    params.offline = element.AttributeOr("offline");
    params.content = StripEnclosingBackticks(element.AttributeOr("content"));
    params.parent = GetHwnd();
    // This window is not entered in children_; just its handle is linked to the element below.
    created = app->CreateBrowserWindow(&params);
  } else if (type == "CShockwaveFlash") {
    const int id = NextControlId();
    if (const auto control = app != nullptr ? app->NewFlashControl() : nullptr) {
      if (CreateFlashControl(*control, platform::ui::Rect{0, 0, 1, 1}, GetHwnd(), id, app->GetFlashClassRegistry())) {
        // The element keeps the control so that OnDestroyControl can find it again. This path
        // returns early because it has already linked the handle.
        SetFlashControl(element, control);
        SetChildWindow(element, control->Handle());
        return ChildWindow{control->Handle(), control->Widget()};
      }
    }
    // No usable Flash player: the page shows its fall-back fragment.
    std::wstring fragment;
    if (app != nullptr && app->GetHtmlFragment(L"flash_not_installed", fragment)) {
      element.SetInnerHtml(platform::os::Utf8FromWide(fragment));
    }
    // Without its type the element no longer names a control, and the fragment stands as ordinary
    // content.
    element.RemoveAttribute("type");
    return {};
  }
  // An unknown type leaves the handle at 0, so nothing is linked and the empty result is returned.
  if (created.handle != 0) SetChildWindow(element, created.handle);
  return created;
}

void QvHtm_Base::OnControlCreated(const Element& element, GtkWidget* control) {
  if (const auto id = element.GetAttribute("controlId"); id && control != nullptr) {
    // A controlId of "12" names the widget "control-12". Without the attribute GTK's default name
    // stays.
    gtk_widget_set_name(control, ("control-" + *id).c_str());
  }
}

void QvHtm_Base::OnDestroyControl(const Element& element, GtkWidget*) {
  if (const auto flash = GetFlashControl(element)) {
    // The Flash window is destroyed while the element still refers to it, and then the reference
    // is dropped.
    flash->DestroyWindow();
    SetFlashControl(element, nullptr);
  }
  ClearChildWindow(element);
  // Destroys a child window or chart owned here; for other controls there is no entry and the call
  // does nothing.
  children_.erase(element.Uid());
}
