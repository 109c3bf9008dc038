/*
 * Runs a page as a dialog, from making the window to handing back an end code. The modal entry
 * points store their page and parameters and meet in RunModal, which makes the window, waits in
 * the modal loop and then destroys the window; CreateModeless makes and shows it without waiting.
 * Commands from the page reach their handlers through OnQvCommand, and the closing ones lead to
 * EndDialog, which ends the loop or just hides a modeless window. OnOkCommand validates before it
 * collects or saves anything. Script methods not known here go on to QvHtm_Base.
 */
#include "client/ui_lib/qv_htm_dialog.h"

#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/qv_htm_wnd.h"
#include "client/ui_lib/remote_content_policy.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/utf8.h"

#include <glib.h>

namespace {

using platform::htmlkit::Element;
namespace state = platform::htmlkit::state;

constexpr std::uint32_t kScreenReaderCleared = kDialogFrameless | kDialogRegion | kDialogLayered;
constexpr std::uint32_t kPlacementFixed = 0x3C;
constexpr std::uint32_t kPlacementResizable = 0x3F;
// expand_bottom keeps the width and recomputes the height from the content.
constexpr std::uint32_t kExpandBottomCleared = 0x2D;

std::wstring OrEmpty(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

}  // namespace

QvHtm_Dialog::QvHtm_Dialog(std::uint32_t options, WndBase* parent) : options_(options), parent_(parent) {
  QvApp* app = QvApp::Current();
  if (app != nullptr) {
    app->SetScreenReaderFlag(app->DetectScreenReader());
    // The mask is 0x61, so options 0x83 become 0x82: the window gets its frame back and stays
    // resizable.
    if (app->IsScreenReaderActive()) options_ &= ~kScreenReaderCleared;
  }
  placement_flags_ = (options_ & kDialogResizable) != 0 ? kPlacementResizable : kPlacementFixed;
}

QvHtm_Dialog::~QvHtm_Dialog() {
  // The window goes before the view, since it holds the view's widget.
  if (window_ && window_->IsAlive()) window_->Destroy();
  window_.reset();
  DestroyView();
}

platform::ui::WindowHandle QvHtm_Dialog::GetSafeHwnd() const { return window_ ? window_->Handle() : 0; }

platform::ui::WindowHandle QvHtm_Dialog::GetHwnd() const {
  // The helper's handle comes first here, while GetSafeHwnd stays with the dialog's own window.
  if (const QvHtm_Wnd* helper = GetHelperWnd()) return helper->GetSafeHwnd();
  return GetSafeHwnd();
}

bool QvHtm_Dialog::IsWindowEnabled() const { return window_ != nullptr && window_->IsEnabled(); }

platform::ui::Window* QvHtm_Dialog::ParentWindow() const {
  // The cast gives null both for a missing parent and for one that is not a QvHtm_Dialog; the
  // window then has no owner.
  const auto* parent = dynamic_cast<const QvHtm_Dialog*>(parent_);
  return parent != nullptr ? parent->GetWindow() : nullptr;
}

platform::ui::Window* ModalOwnerOf(const WndBase* parent, const WndBase* running) {
  const auto* parent_dialog = dynamic_cast<const QvHtm_Dialog*>(parent);
  if (parent_dialog != nullptr && parent_dialog->GetWindow() != nullptr) return parent_dialog->GetWindow();
  const WinApp* app = WinApp::Current();
  const auto* main = dynamic_cast<const QvHtm_Dialog*>(app != nullptr ? app->MainWindow() : nullptr);
  // When the main window is itself what runs, it must not be returned, or the run would disable
  // its own window. Null means that there is nothing to disable.
  if (main == nullptr || main == running || main->GetWindow() == nullptr || !main->GetWindow()->IsAlive()) {
    return nullptr;
  }
  return main->GetWindow();
}

platform::ui::Window* QvHtm_Dialog::ModalOwner() const { return ModalOwnerOf(parent_, this); }

// ---- modal and modeless runs ----

bool QvHtm_Dialog::CreateWindowAndPage() {
  // The widgets of a view went with the window that held them: a dialog shown
  // again after its window was destroyed draws through a view of its own.
  if (window_) DestroyView();
  platform::ui::WindowOptions window_options;
  window_options.decorated = (options_ & kDialogFrameless) == 0;
  window_options.resizable = (options_ & kDialogResizable) != 0;
  window_options.rgba = (options_ & kDialogLayered) != 0;
  window_options.owner = ParentWindow();
  window_ = std::make_unique<platform::ui::Window>(*this, window_options);
  return OnInitDialog();
}

// Needs window_ to exist already, as CreateWindowAndPage sees to. With a helper the view sits
// inside the helper's widget and that one fills the window; otherwise the view fills it directly.
bool QvHtm_Dialog::OnInitDialog() {
  platform::htmlkit::HtmlView& view = EnsureView();
  AttachToWindow(page_, nullptr, (options_ & kDialogFrameless) == 0,
                 (options_ & kDialogFrameless) == 0 ? this : nullptr);
  if (QvHtm_Wnd* helper = GetHelperWnd()) {
    helper->SetContent(view.Widget());
    window_->SetContent(helper->Widget());
  } else {
    window_->SetContent(view.Widget());
  }
  return true;
}

int QvHtm_Dialog::RunModal() {
  // Set before the window is made, because EndDialog and HoldModalOwner go by it and an overridden
  // OnInitDialog may already call them.
  modal_ = true;
  CreateWindowAndPage();
  if (show_when_created) window_->Show();
  // A dialog not shown yet holds its owner from when it shows (HoldModalOwner).
  const int code = modal_loop_.Run(*window_, ModalOwner(), show_when_created);
  // window_ keeps its object after this, so a non-null pointer does not mean a living window;
  // hence the IsAlive tests. A second run finds it set and starts with a new view.
  DestroyWindow();
  return code;
}

void QvHtm_Dialog::HoldModalOwner() {
  if (modal_) modal_loop_.HoldOwner();
}

int QvHtm_Dialog::DoModalEx(const wchar_t* page, bool collect_values, const wchar_t* init_param1,
                            const wchar_t* init_param2, const wchar_t* context) {
  // All of this is stored before the run starts, because the page's script can ask for the
  // parameters through GetInitPageParam1 and GetInitPageParam2. Null pointers become empty
  // strings.
  page_ = OrEmpty(page);
  collect_values_on_ok = collect_values;
  init_page_param1 = OrEmpty(init_param1);
  init_page_param2 = OrEmpty(init_param2);
  context_id = OrEmpty(context);
  return RunModal();
}

int QvHtm_Dialog::DoModalWithHtml(std::string_view html) {
  inline_html = html;
  // Keeps the page of an earlier run from being attached again.
  page_.clear();
  return RunModal();
}

int QvHtm_Dialog::DoModalWithParams(const std::wstring& page, const std::map<std::wstring, std::wstring>& parameters) {
  page_ = page;
  // Replaces the parameters kept for this page by an earlier run and leaves those of other pages
  // alone.
  init_params[page] = parameters;
  return RunModal();
}

int QvHtm_Dialog::DoModalWithParam(const std::wstring& page) {
  page_ = page;
  return RunModal();
}

bool QvHtm_Dialog::CreateModeless(const std::wstring& page, std::uint32_t options) {
  QvApp* app = QvApp::Current();
  options_ = options;
  // The options given here replace those the constructor had already reduced for a screen reader,
  // so the bits are cleared again.
  if (app != nullptr && app->IsScreenReaderActive()) options_ &= ~kScreenReaderCleared;
  modal_ = false;
  page_ = page;
  if (!CreateWindowAndPage()) return false;
  if (show_when_created) window_->Show();
  return true;
}

bool QvHtm_Dialog::CreateModelessWithParams(const std::wstring& page,
                                            const std::map<std::wstring, std::wstring>& parameters) {
  init_params[page] = parameters;
  return CreateModeless(page, options_);
}

void QvHtm_Dialog::EndDialog(int code) {
  // The code reaches the caller only in a modal run, as the result of RunModal. A modeless dialog
  // drops it and hides its window, which can be shown again.
  if (modal_) {
    modal_loop_.End(code);
    return;
  }
  if (window_) window_->Hide();
}

void QvHtm_Dialog::DestroyWindow() {
  if (window_ && window_->IsAlive()) window_->Destroy();
}

void QvHtm_Dialog::OnOK() {
  // OnOK can be called without going through OnOkCommand, so the values are checked here too.
  if (!ValidateValues(GetRootElement())) return;
  QvApp* app = QvApp::Current();
  for (auto& [key, item] : pending_items) {
    // A nonzero status is a failed save. It is reported, but the other items are still saved and
    // the dialog still closes.
    if (const std::uint32_t status = item->Save(); status != 0 && app != nullptr) {
      app->Report(L"setting \"" + key + L"\" not saved: " + std::to_wstring(status));
    }
  }
  EndDialog(IDOK);
  // A modal window is left to RunModal, which destroys it once the loop has returned.
  if (!modal_ && destroy_when_closed) DestroyWindow();
}

void QvHtm_Dialog::OnCancel() {
  EndDialog(IDCANCEL);
  if (!modal_ && destroy_when_closed) DestroyWindow();
}

// ---- commands ----

bool QvHtm_Dialog::OnQvCommand(QvHtm_Command& command) {
  const auto verb = command.Verb();
  if (!verb) return false;
  using Handler = void (QvHtm_Dialog::*)(QvHtm_Command&);
  // The handlers are virtual, so calling through these pointers runs a derived class's override. A
  // new verb needs a row here.
  static const std::pair<std::wstring_view, Handler> kVerbs[] = {
      {L"close", &QvHtm_Dialog::OnCloseCommand},
      {L"ok", &QvHtm_Dialog::OnOkCommand},
      {L"cancel", &QvHtm_Dialog::OnCancelCommand},
      {L"abort", &QvHtm_Dialog::OnAbortCommand},
      {L"retry", &QvHtm_Dialog::OnRetryCommand},
      {L"ignore", &QvHtm_Dialog::OnIgnoreCommand},
      {L"continue", &QvHtm_Dialog::OnContinueCommand},
      {L"yes", &QvHtm_Dialog::OnYesCommand},
      {L"no", &QvHtm_Dialog::OnNoCommand},
      {L"expand_bottom", &QvHtm_Dialog::OnExpandBottomCommand},
      {L"more_less", &QvHtm_Dialog::OnMoreLessCommand},
      {L"minimize", &QvHtm_Dialog::OnMinimizeCommand},
      {L"maximize_restore", &QvHtm_Dialog::OnMaximizeRestoreCommand},
      {L"reload_page", &QvHtm_Dialog::OnReloadPageCommand},
  };
  for (const auto& [name, handler] : kVerbs) {
    if (*verb == name) {
      (this->*handler)(command);
      // True even when the handler did nothing, as with an "ok" held back by a refused value.
      return true;
    }
  }
  return false;
}

void QvHtm_Dialog::OnCloseCommand(QvHtm_Command&) { OnCancel(); }
void QvHtm_Dialog::OnCancelCommand(QvHtm_Command&) { OnCancel(); }
void QvHtm_Dialog::OnAbortCommand(QvHtm_Command&) { EndDialog(IDABORT); }
void QvHtm_Dialog::OnRetryCommand(QvHtm_Command&) { EndDialog(IDRETRY); }
void QvHtm_Dialog::OnIgnoreCommand(QvHtm_Command&) { EndDialog(IDIGNORE); }
void QvHtm_Dialog::OnYesCommand(QvHtm_Command&) { EndDialog(IDYES); }
void QvHtm_Dialog::OnNoCommand(QvHtm_Command&) { EndDialog(IDNO); }
void QvHtm_Dialog::OnContinueCommand(QvHtm_Command&) { EndDialog(IDCONTINUE); }

void QvHtm_Dialog::OnOkCommand(QvHtm_Command&) {
  const Element root = GetRootElement();
  // Nothing is kept or saved while a value is refused.
  if (!ValuesAreValid()) return;
  if (collect_values_on_ok) {
    // Only elements with an id and a non-empty behavior style are kept, and those without a value
    // are passed over. If two share an id, the later one wins.
    for (const Element& element : SelectElements(root, "[id]", true)) {
      if (element.ComputedStyle("behavior").value_or(std::string()).empty()) continue;
      if (platform::htmlkit::Value value = element.GetValue(); !value.IsNone()) {
        values[element.AttributeOr("id")] = std::move(value);
      }
    }
  }
  // Saving comes before OnOK, which closes the dialog and may destroy the window. The application
  // hears of it only if the page has an element with an RW attribute.
  if (save_bound_values_on_ok) {
    SaveRwValues(root, 0);
    if (QvApp* app = QvApp::Current(); app != nullptr && root.SelectFirst("*[RW]")) app->OnValuesSaved();
  }
  OnOK();
}

void QvHtm_Dialog::OnExpandBottomCommand(QvHtm_Command& command) {
  const Element expandable = FindById("expandable");
  if (!expandable) return;
  const auto toggle = [](const Element& element) {
    // SetState takes the bits to set and then the bits to clear, so one call flips kChecked either
    // way.
    const bool checked = (element.State() & state::kChecked) != 0;
    element.SetState(checked ? 0 : state::kChecked, checked ? state::kChecked : 0);
  };
  toggle(expandable);
  if (command.source) toggle(command.source);
  // The document is updated first so that the height worked out next is that of the toggled page.
  GetDocument().Update();
  // Clearing 0x2D leaves 0x10 of the fixed flags 0x3C and 0x12 of the resizable 0x3F.
  RestoreWindowPlacement(placement_flags_ & ~kExpandBottomCleared);
}

void QvHtm_Dialog::OnMoreLessCommand(QvHtm_Command& command) {
  const Element holder = FindAncestor(command.source, "[view_mode]", SIZE_MAX);
  if (!holder) return;
  // Any value other than "detailed" counts as the simple view and switches to the detailed one.
  if (holder.AttributeOr("view_mode") == "detailed") {
    holder.SetAttribute("view_mode", "simple");
    command.source.SetState(state::kCollapsed, 0);
  } else {
    holder.SetAttribute("view_mode", "detailed");
    command.source.SetState(state::kExpanded, 0);
  }
  // Inside a frame element the view mode still changes, but the dialog window keeps its size.
  if (FindAncestor(holder, "frame", SIZE_MAX)) return;
  GetDocument().Update();
  RestoreWindowPlacement(placement_flags_ & ~kExpandBottomCleared);
}

void QvHtm_Dialog::OnMaximizeRestoreCommand(QvHtm_Command&) {
  if (!window_) return;
  const Element button = FindById("maximize_restore");
  if (window_->IsMaximized()) {
    window_->Restore();
    // The image names what the next press will do, not the present state: "maximize" after a
    // restore, "restore" after maximizing.
    if (button) button.SetAttribute("image", "maximize");
    window_->Present();
  } else {
    window_->Maximize();
    if (button) button.SetAttribute("image", "restore");
  }
}

void QvHtm_Dialog::OnMinimizeCommand(QvHtm_Command&) {
  if (window_) window_->Minimize();
}

void QvHtm_Dialog::OnReloadPageCommand(QvHtm_Command&) {
  AttachToWindow(page_, nullptr, (options_ & kDialogFrameless) == 0, this);
}

void QvHtm_Dialog::SetBodyNa(bool inactive) {
  if ((options_ & kDialogFrameless) == 0) return;
  const Element body = FindById("body");
  if (!body) return;
  if (inactive) {
    // The attribute counts by being present; its value stays empty, and becoming active removes it
    // altogether.
    body.SetAttribute("na", "");
  } else {
    body.RemoveAttribute("na");
  }
}

bool QvHtm_Dialog::ValuesAreValid() { return ValidateValues(GetRootElement()); }

// Looks at the first marked element only, so several wrong values are reported one at a time, each
// on a new attempt.
bool QvHtm_Dialog::ValidateValues(const Element& root) {
  const Element invalid = root ? root.SelectFirst("*[invalid_value]") : Element();
  if (!invalid) return true;
  std::string message;
  // A message_id names another element whose text is the message, and takes precedence over
  // error_message. An element that yields no message does not hold the dialog back.
  if (const auto message_id = invalid.GetAttribute("message_id")) {
    message = FindById(*message_id).Text();
  } else {
    message = invalid.AttributeOr("error_message");
  }
  if (message.empty()) return true;
  // Without a message box the value is still refused and its element still gets the focus.
  if (QvApp* app = QvApp::Current(); app != nullptr && app->GetHtmlMessageBox() != nullptr) {
    app->GetHtmlMessageBox()->Show(GetSafeHwnd(), platform::os::WideFromUtf8(message), MB_OK);
  }
  invalid.SetState(state::kFocus, 0);
  return false;
}

// ---- script methods ----

bool QvHtm_Dialog::CallScriptMethod(platform::htmlkit::ScriptCall& call) {
  if (call.name == "SetFocus") {
    const std::string id = call.arguments.empty() ? std::string() : call.arguments[0].ToText();
    if (const Element element = id.empty() ? Element() : FindById(id)) {
      element.SetState(state::kFocus, 0);
      // The end lies beyond any real text length, so the whole text is selected.
      element.SelectText(0, 0x7FFFFFFF);
    }
    return true;
  }
  if (call.name == "IsGuestAccount") {
    call.result = platform::htmlkit::Value(true);
    return true;
  }
  if (call.name == "SaveValue") {
    const std::string id = call.arguments.empty() ? std::string() : call.arguments[0].ToText();
    if (const Element element = id.empty() ? Element() : FindById(id)) SaveRwElement(element, 0);
    return true;
  }
  return QvHtm_Base::CallScriptMethod(call);
}

bool QvHtm_Base::OpenDialogFromScript(platform::htmlkit::ScriptCall& call) {
  if (call.arguments.empty() || !call.arguments[0].IsString()) return true;
  const std::wstring page = platform::os::WideFromUtf8(call.arguments[0].ToText());
  const std::wstring parameter = call.arguments.size() > 1 && call.arguments[1].IsString()
                                     ? platform::os::WideFromUtf8(call.arguments[1].ToText())
                                     : std::wstring();
  // With no parent given, the run disables the main window, if there is one. The call returns to
  // the script only after the dialog has closed.
  QvHtm_Dialog dialog(kDialogFrameless | kDialogResizable | kDialogRegionToo, nullptr);
  const int code = dialog.DoModalEx(page.c_str(), false, parameter.c_str(), L"", L"");
  // Codes other than these two, such as IDABORT, leave call.result untouched.
  if (code == IDOK) call.result = platform::htmlkit::Value("OK");
  if (code == IDCANCEL) call.result = platform::htmlkit::Value("CANCEL");
  return true;
}

// ---- document ----

void QvHtm_Dialog::OnDocumentComplete(const Element& root) {
  QvHtm_Base::OnDocumentComplete(root);
  // A root that has a parent belongs to a page nested in this one; only the outermost page places
  // the window and sets its title.
  if (!root || root.Parent() || !window_) return;
  RestoreWindowPlacement(-1);
  NotifyWinEvent(EVENT_OBJECT_FOCUS, GetHwnd(), static_cast<std::int32_t>(root.Uid()), 0);
  if (const Element title = FindById("title"); title && title.HasAttribute("IDS")) window_->SetTitle(title.Text());
}

std::uint32_t QvHtm_Dialog::RefreshElement(std::uint32_t uid) {
  const std::uint32_t result = QvHtm_Base::RefreshElement(uid);
  // Refreshing the root renews the whole page, so its states are restored afterwards. A refresh
  // that fails, or that covers a smaller part, skips this.
  if (result == 0 && GetDocument().FindByUid(uid) == GetRootElement()) RestoreRegStates(GetRootElement());
  return result;
}
