/*
 * Turns clicks, menu choices and selection changes in a page into commands for the window that
 * shows it. An event first passes the overridable hooks; if no hook takes it, the command text
 * travels to the host's window as a synchronous message. The host is found through the
 * application's list of live hosts, so nothing is sent for an element outside a registered page.
 */
#include "client/ui_lib/qv_behav.h"

#include "client/ui_lib/command.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/window_messages.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/utf8.h"

namespace {

using platform::htmlkit::Element;
namespace event = platform::htmlkit::event;

// Compared for equality, so a click matches only in its sinking phase and without further bits.
constexpr std::uint32_t kButtonClickSinking = event::kButtonClick | event::kSinking;

// The first attribute present wins, even if its value is empty: id="" beside name="ok" gives an
// empty string.
std::string FirstAttribute(const Element& element, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    if (const auto value = element.GetAttribute(name)) return *value;
  }
  return {};
}

}  // namespace

QvHtm_Base* HostOfElement(const Element& element) {
  QvApp* app = QvApp::Current();
  platform::htmlkit::Document* document = element ? element.GetDocument() : nullptr;
  if (app == nullptr || document == nullptr) return nullptr;
  return app->FindHostByDocument(document->Top());
}

bool QvBehav::OnEvent(const Element& self, platform::htmlkit::BehaviorEvent& behavior_event) {
  // Exact codes: an event another handler took already comes with the handled bit.
  const std::uint32_t code = behavior_event.code;
  // Notifications count only when aimed at this very element; one for a descendant falls through
  // and is refused below.
  if (code == QVHTM_NOTIFY_EVENT && behavior_event.target == self) {
    OnNotifyEvent(self, behavior_event.target, behavior_event.reason);
    return true;
  }
  if (code == QVHTM_NOTIFY_DATA_EVENT && behavior_event.target == self) {
    // A zero reason carries no data, so the hook is skipped, yet the event still counts as
    // handled.
    if (behavior_event.reason != 0) OnNotifyDataEvent(self, behavior_event.target, behavior_event.reason);
    return true;
  }
  const bool selection = code == event::kSelectSelectionChanged;
  const bool menu_item = code == event::kMenuItemClick;
  if ((!selection && !menu_item && code != kButtonClickSinking) || !behavior_event.target) return false;
  const Element& target = behavior_event.target;
  const std::string name = FirstAttribute(target, {"id", "name"});
  // Selection changes skip tracking and OnButtonPress and go straight to SendBehaviorCommand.
  if ((menu_item || code == kButtonClickSinking) && !name.empty()) {
    const std::wstring wide_name = platform::os::WideFromUtf8(name);
    // Tracking comes before OnButtonPress, so a button the behavior takes itself is logged too.
    // Elements with a qv_command are not tracked here.
    if (!target.HasAttribute("qv_command")) {
      QvHtm_Command command(wide_name, target);
      QvApp* app = QvApp::Current();
      if (app != nullptr && (command.is_chain || command.chain_id < 0))
        app->TrackIpmCommand(command, HostOfElement(self));
    }
    if (OnButtonPress(wide_name, self, target)) return true;
  }
  return SendBehaviorCommand(target, kCommandCode, 0);
}

// A script's button_press("ok") runs the same hook as a click, with this element as both element
// and target. No command goes to the window if the hook declines.
bool QvBehav::OnScriptCall(const Element& self, platform::htmlkit::ScriptCall& call) {
  if (call.name != "button_press" || call.arguments.empty() || !call.arguments[0].IsString()) return false;
  return OnButtonPress(platform::os::WideFromUtf8(call.arguments[0].ToText()), self, self);
}

bool QvBehav::OnButtonPress(const std::wstring&, const Element&, const Element&) { return false; }

bool QvBehav::SendBehaviorCommand(const Element& target, std::uint32_t code, std::int32_t) {
  // This name decides whether anything is sent; the text sent is qv_command when present. With
  // id="ok" and qv_command="close" the window gets "close", with id="ok" alone it gets "ok".
  const std::string name = FirstAttribute(target, {"id", "name", "type", "qv_command"});
  if (name.empty()) return false;
  QvHtm_Base* host = HostOfElement(target);
  if (host == nullptr || host->GetHwnd() == 0) return false;
  // The whole command, in process: nothing is cut.
  BehaviorCommandRecord record{platform::os::WideFromUtf8(target.AttributeOr("qv_command", name)), target};
  // The message carries the address of a local record, so it has to be sent and not posted: the
  // window must finish with the record before this call returns.
  return platform::ui::SendMessage(host->GetHwnd(), WM_QV_BEHAVIOR_COMMAND, code,
                                   reinterpret_cast<std::intptr_t>(&record)) != 0;
}

void QvBehav::OnNotifyDataEvent(const Element&, const Element&, std::uintptr_t) {}

void QvBehav::OnNotifyEvent(const Element&, const Element&, std::uintptr_t) {}
