// QvHtm_Popup: its window, lifecycle and commands.
#include "client/ui_lib/qv_htm_popup.h"

#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/popup_geometry.h"
#include "client/ui_lib/qv_toaster_manager.h"
#include "client/ui_lib/window_messages.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/htmlkit/render/view.h"
#include "platform/os/utf8.h"

#include <glib.h>

#include <charconv>

namespace {

using platform::htmlkit::Element;
namespace message = platform::ui::message;
namespace event = platform::htmlkit::event;

// The popup's timers after a click: the auto-close check follows at once.
constexpr std::uint32_t kAfterClickCheckMs = 100;

// The popup may be deleted before the idle call runs; the pointer is used only while alive has not
// expired.
struct DeferredNcDestroy {
  QvHtm_Popup* popup;
  std::weak_ptr<bool> alive;
};

gboolean RunDeferredNcDestroy(gpointer data) {
  // Takes back the record handed to g_idle_add, so it is freed on either path; G_SOURCE_REMOVE
  // makes the call run once.
  const std::unique_ptr<DeferredNcDestroy> deferred(static_cast<DeferredNcDestroy*>(data));
  if (!deferred->alive.expired()) deferred->popup->PostNcDestroy();
  return G_SOURCE_REMOVE;
}

// "noclose" read as a number: leading digits, else 0.
int NoCloseValue(const Element& element) {
  const std::string text = element.AttributeOr("noclose");
  // Stays 0 when the text is empty or starts with no number: "1x" gives 1, "x1" gives 0.
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

QvHtm_Popup::QvHtm_Popup() {
  if (QvApp* app = QvApp::Current()) {
    manager_ = app->GetToasterManager();
    PopupDesktop& desktop = app->GetPopupDesktop();
    work_area_ = desktop.WorkArea();
    desktop.edge = ComputeTaskbarEdge(work_area_, desktop.ScreenRect());
    app->SetScreenReaderFlag(app->DetectScreenReader());
  }
}

QvHtm_Popup::~QvHtm_Popup() {
  // The timers are reached through the application's desktop, so they can be stopped only while
  // the application exists.
  if (window_ && QvApp::Current() != nullptr) {
    for (const auto id : {kPopupSlidingIn, kPopupShown, kPopupClosing}) KillTimer(id);
  }
  *alive_ = false;
  // The page's view goes before the window that holds it.
  DestroyView();
  window_.reset();
}

// Needs a live application: the pointer is not tested here, so callers must know that one exists.
PopupDesktop& QvHtm_Popup::Desktop() const { return QvApp::Current()->GetPopupDesktop(); }

platform::ui::Timers& QvHtm_Popup::Timers() const { return Desktop().GetTimers(); }

void QvHtm_Popup::SetTimer(std::uintptr_t id, std::uint32_t ms) {
  if (window_) Timers().SetTimer(window_->Handle(), id, std::chrono::milliseconds(ms));
}

void QvHtm_Popup::KillTimer(std::uintptr_t id) {
  if (window_) Timers().KillTimer(window_->Handle(), id);
}

platform::ui::WindowHandle QvHtm_Popup::GetSafeHwnd() const { return window_ ? window_->Handle() : 0; }
platform::ui::WindowHandle QvHtm_Popup::GetHwnd() const { return GetSafeHwnd(); }

platform::ui::Rect QvHtm_Popup::WindowRect() const { return window_ ? window_->WindowRect() : platform::ui::Rect{}; }

// Uses the view on screen when there is one. Otherwise a view of the same document is made on
// first need and kept, so the page can be measured without being shown.
platform::htmlkit::View& QvHtm_Popup::MeasuringView() {
  if (platform::htmlkit::HtmlView* view = GetView()) return view->GetView();
  if (!measuring_view_) measuring_view_ = std::make_unique<platform::htmlkit::View>(GetDocument());
  return *measuring_view_;
}

// Makes the window first and gives up with false when there is no application or no window; the
// message and the page are attached only after that.
bool QvHtm_Popup::Create(const QvPopupMessageParams& message, const std::wstring& page) {
  QvApp* app = QvApp::Current();
  if (app == nullptr) return false;
  const PopupWindowOptions options{(message.flags & kPopupNotTopmost) == 0, app->IsScreenReaderActive()};
  window_ = Desktop().CreateWindow(*this, options);
  if (!window_) return false;
  type_ = message.type;
  // The popup works on its own copy, so the caller's message need not outlive this call. current_
  // is taken before the move, which empties copy but leaves the object where it is.
  auto copy = message.CloneMessage();
  current_ = copy.get();
  AddMessage(std::move(copy));
  if (window_->ShowsContent()) window_->SetContent(EnsureView().Widget());
  AttachToWindow(page, nullptr, false, nullptr);
  return true;
}

// Closing may delete the popup, so it is posted rather than done at once: code still running in
// the popup's methods can finish first.
void QvHtm_Popup::PostClose() {
  if (window_) platform::ui::PostMessage(window_->Handle(), message::kClose, 0, 0);
}

void QvHtm_Popup::PostNcDestroy() {
  if (QvApp* app = QvApp::Current()) app->StampLastPopupClosed();
  // The listener hears the last recorded verb as the result. It must be told before the manager
  // removes the popup, since that may delete this object and current_ with it.
  if (current_ != nullptr && current_->listener != nullptr) current_->listener->OnPopupClosed(current_->result, 0);
  if (manager_ != nullptr) manager_->RemovePopup(*this);
}

// ---- the window procedure ----

std::intptr_t QvHtm_Popup::WindowProc(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  QvApp* app = QvApp::Current();
  switch (msg) {
    case message::kTimer:
      if (wparam >= kPopupCreated && wparam <= kPopupClosing) OnPopupTimer(wparam);
      return 0;
    case message::kClose:
      // Bound settings are stored before the window goes.
      SaveRwValues(GetRootElement(), 0);
      // Set before Destroy so that a kDestroy message caused by it is not taken for an outside
      // one, which would queue a second PostNcDestroy.
      closing_window_ = true;
      if (window_) window_->Destroy();
      PostNcDestroy();  // may delete the popup: nothing of it is used after
      return 0;
    case message::kDestroy:
      // Destroyed from elsewhere (the display closed it): leave the manager
      // once the window's own handling has ended.
      if (!closing_window_) {
        // Also keeps a repeated kDestroy from queuing the call twice.
        closing_window_ = true;
        g_idle_add(RunDeferredNcDestroy, new DeferredNcDestroy{this, alive_});
      }
      return 0;
    case WM_GETOBJECT: {
      if (app == nullptr || !app->IsScreenReaderActive()) return 0;
      if (window_) window_->TakeFocus();
      // Remembered before the call below, which may initialise accessibility. The focus event is
      // then sent just once, on the request that did so.
      const bool first = !accessibility_initialised;
      const std::intptr_t answer = HtmlWindowGetObject(*this, static_cast<std::uint32_t>(wparam),
                                                       static_cast<std::int32_t>(lparam), accessibility_initialised);
      if (first && accessibility_initialised) {
        if (const Element accessible = GetRootElement().SelectFirst("[IAccPtr]")) {
          accessible.SetState(platform::htmlkit::state::kFocus | platform::htmlkit::state::kTabFocus, 0);
          NotifyWinEvent(EVENT_OBJECT_FOCUS, GetHwnd(), static_cast<std::int32_t>(accessible.Uid()), 0);
        }
      }
      return answer;
    }
    case WM_QV_BEHAVIOR_COMMAND: {
      // lparam is read as the address of a record, so the kind and a non-zero value are checked
      // first; the record has to live until this call returns.
      if (!IsBehaviorCommandKind(wparam) || lparam == 0) return 0;
      const auto& record = *reinterpret_cast<const BehaviorCommandRecord*>(lparam);
      QvHtm_Command command(record.command, record.element);
      return RunPopupCommand(command) ? 1 : 0;
    }
    case WM_QVHTM_NOTIFY: NotifySubscribedElements(wparam, lparam); return 0;
    case WM_QVHTM_NOTIFY_DATA: DispatchNotification(wparam); return 0;
    default: return 0;
  }
}

// ---- commands ----

bool QvHtm_Popup::OnBehaviorEvent(platform::htmlkit::BehaviorEvent& behavior_event) {
  const std::uint32_t code = behavior_event.code;
  if (code != event::kButtonClick && code != event::kMenuItemClick) return QvHtm_Base::OnBehaviorEvent(behavior_event);
  const Element& target = behavior_event.target;
  // The command is the first of qv_command, id and name that is present, so a plain button with
  // only an id runs that id as its command. With none of them the click goes to the base class.
  auto text = target.GetAttribute("qv_command");
  if (!text) text = target.GetAttribute("id");
  if (!text) text = target.GetAttribute("name");
  if (!text) return QvHtm_Base::OnBehaviorEvent(behavior_event);
  QvHtm_Command command(platform::os::WideFromUtf8(*text), target);
  return RunPopupCommand(command);
}

bool QvHtm_Popup::RunPopupCommand(QvHtm_Command& command) {
  QvApp* app = QvApp::Current();
  // A click on a shown toaster checks at once whether it may close.
  if (state_ == kPopupShown) SetTimer(kPopupShown, kAfterClickCheckMs);
  if (app != nullptr) app->TrackIpmCommand(command, this);
  RemoteContentPolicy::Reach reach = RemoteContentPolicy::Reach::kAll;
  if (IsRemote(command.source)) {
    // Without an application there is no policy to ask, so a remote command reaches nothing beyond
    // the popup.
    reach = app != nullptr ? app->GetRemoteContentPolicy().CommandReach(command) : RemoteContentPolicy::Reach::kNothing;
  }
  // The popup's own verbs and its closing on a click only touch the window:
  // a remote page gets them even where its command goes no further.
  bool handled = OnQvCommand(command);
  if (handled) return true;
  // Local commands have full reach and are executed. A remote one with no reach is refused by
  // name; one with any other reach just counts as not handled.
  if (reach == RemoteContentPolicy::Reach::kAll) return command.Execute(GetHwnd());
  if (reach == RemoteContentPolicy::Reach::kNothing) RefuseRemote(L"command \"" + command.text + L"\"");
  return false;
}

bool QvHtm_Popup::HasSingleClickable(const Element& root) {
  // A page with no clickable element counts as well; two or more give false, as does a missing
  // root.
  return root && root.Select("button,.btn,.big_link,.qv_button,*[qv_command],.hyper").size() <= 1;
}

// True means the popup has dealt with the command. False lets RunPopupCommand go on to execute it,
// even when the popup has been told to close here.
bool QvHtm_Popup::OnQvCommand(QvHtm_Command& command) {
  const auto verb = command.Verb();
  if (!verb) {
    if (command.is_chain) ClosePopup();
    return false;
  }
  // Recorded before the verb is carried out, so the listener gets it on closing. A later verb
  // overwrites it, and next, prev and pin are recorded too.
  if (current_ != nullptr) current_->result = *verb;
  if (*verb == L"close") {
    ClosePopup();
    return true;
  }
  // The popup closes, but false is returned so that the page or address is still opened by whoever
  // executes the command.
  if (*verb == L"open_url" || *verb == L"load_page") {
    ClosePopup();
    return false;
  }
  if (*verb == L"next" || *verb == L"prev") {
    const bool next = *verb == L"next";
    // Stops at both ends: with three messages the index runs from 0 to 2 and does not wrap round.
    // Adding 1 to the index, not taking 1 from the size, also keeps an empty list from
    // underflowing.
    if (next ? current_index_ + 1 < messages_.size() : current_index_ > 0) {
      current_index_ = next ? current_index_ + 1 : current_index_ - 1;
      ShowCurrentMessage();
      // RunPopupCommand has just set this timer to its short check after a click; a newly shown
      // message gets the full show_ms_ instead.
      if (state_ == kPopupShown) SetTimer(kPopupShown, show_ms_);
    }
    return true;
  }
  if (*verb == L"pin") {
    // The attribute on the clicked element holds the state: each click flips it and sticky_
    // follows.
    const bool pinned = !command.source.HasAttribute("pinned");
    if (pinned) {
      command.source.SetAttribute("pinned", "1");
    } else {
      command.source.RemoveAttribute("pinned");
    }
    sticky_ = pinned;
    return true;
  }
  // For the remaining verbs a click closes the popup when the page offers nothing else to click.
  // Only a noclose value of exactly 1 prevents that; 0 or 2 does not.
  if (HasSingleClickable(GetRootElement()) && NoCloseValue(command.source) != 1) ClosePopup();
  return false;
}
