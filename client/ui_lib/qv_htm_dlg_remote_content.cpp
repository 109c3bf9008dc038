/*
 * Runs a dialog whose window stays hidden until a remote page has loaded into a frame of its local
 * page. OnDocumentLoaded is called for both documents: the local one starts the timer and the
 * request, the remote one leads to ShowRemoteContent, which sizes the frame, shows the window and
 * places it. download_pending_ is true while an answer is awaited, and content_shown_ holds back
 * placement until then. A timeout or a missing body goes through Fail, which tells the listener
 * and ends the dialog.
 */
#include "client/ui_lib/qv_htm_dlg_remote_content.h"

#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/utf8.h"

#include <charconv>

namespace {

using platform::htmlkit::Element;
using platform::ui::Rect;

// The dialog's own placement flags: sized to the content, centred.
constexpr std::uint32_t kRemotePlacement = 0x38;
// Together with 0x08 and 0x10, which size the two sides to the content, this bit makes up the 0x38
// above. ShowRemoteContent clears it after the first placement.
constexpr std::uint32_t kPlacementCentres = 0x20;
// One of the 0x07 bits that make the base placement read a stored rectangle.
constexpr std::uint32_t kPlacementStored = 0x04;

// Falls back to the real clock, so the timers have one even without an application.
platform::os::Clock& DialogClock() {
  QvApp* app = QvApp::Current();
  return app != nullptr ? app->GetClock() : platform::os::RealClock::Instance();
}

// Leading digits, as the system reads them; a number past the range is refused.
std::optional<int> PercentOf(const Element& body, const char* name) {
  if (!body || !body.HasAttribute(name)) return std::nullopt;
  const std::string text = body.AttributeOr(name);
  int value = 0;
  // Only overflow is refused. "50%" gives 50, and text with no leading number leaves value at 0,
  // so it counts as 0 percent rather than as absent.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range) {
    return std::nullopt;
  }
  return value;
}

// A body the parser made for a document that wrote none, and nothing in it:
// the server sent no content of its own.
bool IsBodiless(const Element& body) {
  if (!body) return true;
  // A body the page wrote itself counts as content even when it is empty.
  if (!body.ImpliedByParser() || body.ChildCount() > 0) return false;
  const std::string text = body.Text();
  return text.find_first_not_of(" \t\r\n\f") == std::string::npos;
}

// Screen readers read the remote page's texts as text.
void MarkTextLeaves(const Element& element) {
  // Only elements without child elements are marked, and only if they have text and are not
  // controls; text that sits beside child elements is passed over.
  for (const Element& child : element.Children()) {
    if (!child.Children().empty()) {
      MarkTextLeaves(child);
    } else if (child.GetControlType() == platform::htmlkit::ControlType::kNone && !child.Text().empty()) {
      child.SetAttribute("role", "text");
    }
  }
}

}  // namespace

// last_number is missing from this list, so its default initialiser applies. Clone copies through
// here and behaves the same.
QvRemoteContentDialogParams::QvRemoteContentDialogParams(const QvRemoteContentDialogParams& other)
    : QvPopupParams(other),
      first_text(other.first_text),
      first_number(other.first_number),
      second_number(other.second_number),
      second_text(other.second_text),
      first_flag(other.first_flag),
      second_flag(other.second_flag),
      third_text(other.third_text) {}

std::unique_ptr<QvPopupParams> QvRemoteContentDialogParams::Clone() const {
  return std::make_unique<QvRemoteContentDialogParams>(*this);
}

// In a 1920 by 1040 area at 0, 0, 50 percent across puts an 800 wide window at 960 - 400 = 560,
// and 25 percent down gives y = 260. An axis without a percentage keeps its position. The final
// fit pulls extreme values back: 0 percent across gives -400, then 0.
Rect RemoteContentPlacement(Rect window, const Rect& work_area, std::optional<int> percent_x,
                            std::optional<int> percent_y) {
  // Multiplied before divided, from the work area's origin: 50 is its centre.
  if (percent_x) {
    window.x = static_cast<int>(work_area.x + static_cast<std::int64_t>(*percent_x) * work_area.width / 100 -
                                window.width / 2);
  }
  if (percent_y) {
    window.y = static_cast<int>(work_area.y + static_cast<std::int64_t>(*percent_y) * work_area.height / 100);
  }
  return FitIntoWorkArea(window, work_area, false);
}

QvHtm_DlgRemoteContent::QvHtm_DlgRemoteContent(const wchar_t* url)
    : QvHtm_Dialog(129, nullptr), url_(url != nullptr ? url : L""), timers_(DialogClock()) {
  SetPlacementFlags(kRemotePlacement);
  save_bound_values_on_ok = true;
  // Seen only once its content is there.
  show_when_created = false;
}

QvHtm_DlgRemoteContent::~QvHtm_DlgRemoteContent() { KillTimer(kRemoteContentTimer); }

// Timers belong to the window handle; without one, setting or stopping does nothing.
void QvHtm_DlgRemoteContent::SetTimer(std::uintptr_t id, std::uint32_t ms) {
  if (GetSafeHwnd() != 0) timers_.SetTimer(GetSafeHwnd(), id, std::chrono::milliseconds(ms));
}

void QvHtm_DlgRemoteContent::KillTimer(std::uintptr_t id) {
  if (GetSafeHwnd() != 0) timers_.KillTimer(GetSafeHwnd(), id);
}

Element QvHtm_DlgRemoteContent::ContentFrame() const { return FindById("remote_content"); }

// The code goes to the listener alone; the dialog ends with kRemoteContentEnded whatever the
// cause. Clearing download_pending_ makes a page that still arrives later be ignored. A modeless
// dialog is also destroyed here.
void QvHtm_DlgRemoteContent::Fail(int code) {
  if (params.listener != nullptr) params.listener->OnPopupFailed(code);
  KillTimer(kRemoteContentTimer);
  download_pending_ = false;
  EndDialog(kRemoteContentEnded);
  if (!IsModal()) DestroyWindow();
}

std::intptr_t QvHtm_DlgRemoteContent::WindowProc(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (msg) {
    case platform::ui::message::kCreate:
      if (GetWindow() != nullptr) GetWindow()->SetTitle(platform::os::Utf8FromWide(window_title));
      break;
    case platform::ui::message::kDestroy:
      if (QvApp* app = QvApp::Current()) app->StampLastPopupClosed();
      break;
    case platform::ui::message::kTimer:
      if (wparam != kRemoteContentTimer) break;
      // A tick that comes after the content was shown or the dialog failed is swallowed.
      if (download_pending_) Fail(kRemoteContentLate);
      return 0;
    default: break;
  }
  return QvHtm_Dialog::WindowProc(msg, wparam, lparam);
}

void QvHtm_DlgRemoteContent::DestroyWindow() {
  // Must precede the base call, since KillTimer needs the window handle.
  KillTimer(kRemoteContentTimer);
  QvHtm_Dialog::DestroyWindow();
}

void QvHtm_DlgRemoteContent::OnDocumentLoaded(const Element& root) {
  const Element frame = ContentFrame();
  const platform::htmlkit::Document* content = frame ? frame.FrameDocument() : nullptr;
  const Element content_root = content != nullptr ? content->Root() : Element();
  // Comparing root ids tells which of the two documents has just loaded.
  const bool is_content = content_root && content_root.Uid() == root.Uid();
  // The caption's title: the remote page's own when it names one.
  if (const Element title = FindById("title")) {
    const Element named = content_root ? content_root.SelectFirst("#_title_def") : Element();
    title.SetText(named ? named.Text() : platform::os::Utf8FromWide(window_title));
  }
  if (is_content) {
    if (download_pending_) ShowRemoteContent();
  } else if (root.Uid() == GetRootElement().Uid() && !content_shown_) {
    download_pending_ = true;
    SetTimer(kRemoteContentTimer, kRemoteContentTimeoutMs);
    // The kit runs no script: the frame's content is asked for here.
    if (frame && !url_.empty()) {
      GetDocument().RequestData(frame, platform::os::Utf8FromWide(url_), platform::htmlkit::DataKind::kHtml);
    }
  }
  QvHtm_Base::OnDocumentLoaded(root);
}

void QvHtm_DlgRemoteContent::ShowRemoteContent() {
  // Set before anything else because RestoreWindowPlacement returns at once while it is false.
  content_shown_ = true;
  download_pending_ = false;
  KillTimer(kRemoteContentTimer);
  const Element frame = ContentFrame();
  if (const Element wait = FindById("please_wait")) {
    wait.SetStyleAttribute("visibility", "collapse");
    wait.SetAttribute("downloaded", "");
  }
  if (frame) {
    frame.SetStyleAttribute("visibility", "visible");
    frame.SetAttribute("downloaded", "");
    frame.SetAttribute("dir", "ltr");
  }
  // Lays the page out with the frame visible before its body is examined and measured.
  GetDocument().Update();
  const Element body = frame ? frame.SelectFirst("body") : Element();
  // A missing frame gives an empty body and fails here too, so the code below can rely on the
  // frame.
  if (IsBodiless(body)) {
    Fail(kRemoteContentWithoutBody);
    return;
  }
  if (platform::htmlkit::HtmlView* view = GetView()) {
    platform::htmlkit::View& layout = view->GetView();
    const int width = layout.ElementMinWidth(body);
    // The height is taken at the width just found, so the frame fits the content in both
    // directions.
    const int height = layout.ElementHeightForWidth(body, width);
    frame.SetStyleAttribute("width", std::to_string(width) + "px");
    frame.SetStyleAttribute("height", std::to_string(height) + "px");
  }
  if (QvApp* app = QvApp::Current(); app != nullptr && app->IsScreenReaderActive()) MarkTextLeaves(body);
  // The frame's new size has to be laid out before the placement below measures the whole page.
  GetDocument().Update();
  platform::ui::Window* window = GetWindow();
  if (window == nullptr) return;
  window->Show();
  // Modal from here: while it waited for its content, its owner took clicks.
  HoldModalOwner();
  RestoreWindowPlacement(-1);
  AccessibilityRefresh(*this);
  if (ParentWindow() == nullptr && topmost_when_parentless) window->SetKeepAbove(true);
  window->Present();
  // Turns 0x38 into 0x18, so a later placement sizes the window again but no longer centres it.
  SetPlacementFlags(PlacementFlags() & ~kPlacementCentres);
}

void QvHtm_DlgRemoteContent::RestoreWindowPlacement(std::int64_t flags) {
  // Not before the content is there: placing shows the window.
  if (!content_shown_) return;
  // The base runs first because the horizontal percentage refers to the window's centre and needs
  // its final width. Without either percentage the base's placement stands.
  QvHtm_Dialog::RestoreWindowPlacement(flags);
  platform::ui::Window* window = GetWindow();
  const Element frame = ContentFrame();
  const Element body = frame ? frame.SelectFirst("body") : Element();
  const auto percent_x = PercentOf(body, "window_pos_x");
  const auto percent_y = PercentOf(body, "window_pos_y");
  if (window == nullptr || (!percent_x && !percent_y)) return;
  // From here on the page's own position counts, so later placements do not read a stored one.
  SetPlacementFlags(PlacementFlags() & ~kPlacementStored);
  window->MoveWindow(RemoteContentPlacement(window->WindowRect(), platform::ui::WorkArea(), percent_x, percent_y));
}

bool QvHtm_DlgRemoteContent::OnQvCommand(QvHtm_Command& command) {
  // Dropped before the command runs, so that a window it opens is not held beneath this dialog.
  if (GetWindow() != nullptr) GetWindow()->SetKeepAbove(false);
  if (QvHtm_Dialog::OnQvCommand(command)) return true;
  // The dialog may close here although false is returned.
  CloseIfCommandLeaves(command);
  // Not handled: the command itself still runs, where the policy lets it.
  return false;
}

void QvHtm_DlgRemoteContent::OnRefusedCommand(QvHtm_Command& command) {
  if (GetWindow() != nullptr) GetWindow()->SetKeepAbove(false);
  // The page's click meant to leave the dialog, whether or not its command may run.
  CloseIfCommandLeaves(command);
}

void QvHtm_DlgRemoteContent::CloseIfCommandLeaves(QvHtm_Command& command) {
  const std::wstring& target = command.Target();
  const auto verb = command.Verb();
  const bool leaves = (command.words.size() >= 2 && (target == L"shell_exec" || target == L"app")) ||
                      (command.words.size() >= 3 && target == L"frame" && verb == L"load_page");
  // A command without a source element cannot carry "noclose", so it closes the dialog whenever it
  // leaves.
  if (leaves && !(command.source && command.source.HasAttribute("noclose"))) OnOkCommand(command);
}

void QvHtm_DlgRemoteContent::SaveRemoteValues() {
  const Element frame = ContentFrame();
  const platform::htmlkit::Document* content = frame ? frame.FrameDocument() : nullptr;
  if (!save_bound_values_on_ok || content == nullptr || !content->Root()) return;
  // The library never saves a remote document's bindings; it reports each.
  SaveRwValues(content->Root(), 0);
  // The application is told whenever the page has an RW element, whatever SaveRwValues did with
  // it.
  if (QvApp* app = QvApp::Current(); app != nullptr && content->Root().SelectFirst("*[RW]")) app->OnValuesSaved();
}

void QvHtm_DlgRemoteContent::OnOkCommand(QvHtm_Command& command) {
  // The dialog's own OK goes through the content frame too: its bound values
  // are refused there, each once.
  QvHtm_Dialog::OnOkCommand(command);
  OnOK();
}

void QvHtm_DlgRemoteContent::OnCancel() {
  // With no element of id "ok" in the local page, cancelling takes over the handling of bound
  // values; where there is one, cancelling skips them.
  if (!GetRootElement().SelectFirst("widget#ok,button#ok")) SaveRemoteValues();
  QvHtm_Dialog::OnCancel();
}

bool QvHtm_DlgRemoteContent::CallScriptMethod(platform::htmlkit::ScriptCall& call) {
  // Answers with the URL given at construction, empty if that was null; other names go to the
  // base.
  if (call.name == "GetUrl") {
    call.result = platform::htmlkit::Value(platform::os::Utf8FromWide(url_));
    return true;
  }
  return QvHtm_Dialog::CallScriptMethod(call);
}
