/*
 * Shows a modal message box laid out by an HTML page and returns the code of the chosen button.
 * ShowHtmlMessageBox picks the HTML or the plain box. For the HTML one, OnDocumentComplete applies
 * the style's buttons and icon, settles title and text, puts the escaped text into the page, and
 * has FitToText size the window before it is centred and shown. text_ stays the source of the
 * markup throughout, because FitToText may build it a second time.
 */
#include "client/ui_lib/qv_htm_message_box.h"

#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/full_screen_window.h"
#include "client/ui_lib/res_dll.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/utf8.h"
#include "platform/ui/screen.h"

#include <algorithm>

namespace {

using platform::htmlkit::Element;

// Words longer than this many characters are wider than the box: they break
// into pieces of kWordPiece characters where the line ends.
constexpr std::size_t kLongWord = 32;
constexpr std::size_t kWordPiece = 8;

constexpr MessageBoxButton kOk{"ok", 6004, IDOK};
constexpr MessageBoxButton kCancel{"cancel", 6005, IDCANCEL};
constexpr MessageBoxButton kAbort{"abort", 2060, IDABORT};
constexpr MessageBoxButton kRetry{"retry", 2059, IDRETRY};
constexpr MessageBoxButton kIgnore{"ignore", 2007, IDIGNORE};
constexpr MessageBoxButton kYes{"yes", 2014, IDYES};
constexpr MessageBoxButton kNo{"no", 2015, IDNO};
constexpr MessageBoxButton kContinue{"continue", 6699, IDCONTINUE};

// Works byte by byte on UTF-8. The five characters replaced are ASCII, and no byte of a multi-byte
// character has an ASCII value, so other text passes through whole.
void AppendEscaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace

// The low bits are one number, not separate flags. Style 0x34 masks to 0x04 and gives Yes and No;
// a value without a case gives OK alone.
std::vector<MessageBoxButton> MessageBoxButtons(std::uint32_t style) {
  switch (style & 0x0F) {
    case MB_OKCANCEL: return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE: return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL: return {kYes, kNo, kCancel};
    case MB_YESNO: return {kYes, kNo};
    case MB_RETRYCANCEL: return {kRetry, kCancel};
    case MB_CANCELTRYCONTINUE: return {kCancel, kRetry, kContinue};
    default: return {kOk};
  }
}

// The masked value is compared whole, since 0x30 contains the bits of both 0x10 and 0x20. Style
// 0x34 masks to 0x30 and gives "warning".
std::optional<std::string_view> MessageBoxIcon(std::uint32_t style) {
  switch (style & 0xF0) {
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "info";
    default: return std::nullopt;
  }
}

MessageBoxTexts SplitMessageBoxTitle(const std::wstring& title, const std::wstring& text) {
  if (!title.empty()) return {title, text};
  // Only the first tab splits: "A<TAB>B<TAB>C" gives the title "A" and a text that keeps the
  // second tab. With a title given, the text is not searched and keeps its tabs.
  if (const auto tab = text.find(L'\t'); tab != std::wstring::npos) return {text.substr(0, tab), text.substr(tab + 1)};
  // The system's default title is in none of the program's string tables.
  return {std::wstring(), text};
}

std::string MessageBoxTextMarkup(const std::wstring& text) {
  std::string markup;
  std::size_t at = 0;
  while (at < text.size()) {
    const wchar_t c = text[at];
    if (c == L'\n') {
      markup += "<br>";
      ++at;
      continue;
    }
    if (c == L' ' || c == L'\t') {
      markup += static_cast<char>(c);  // a blank or a tab: nothing to escape
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != L' ' && text[end] != L'\t' && text[end] != L'\n') ++end;
    // The word has at least one character, because the blanks and line feeds were handled above.
    // So at moves forward on each round and piece is never zero.
    const std::wstring_view word(text.data() + at, end - at);
    // A word no line can hold may break between its pieces; a shorter one moves to the next line whole.
    const std::size_t piece = word.size() > kLongWord ? kWordPiece : word.size();
    // A word of 35 characters comes out as pieces of 8, 8, 8, 8 and 3 with four break points; one
    // of 32 stays whole.
    for (std::size_t from = 0; from < word.size(); from += piece) {
      if (from > 0) markup += "<wbr>";
      // Cut first and escaped after, so that a break point cannot land inside an entity such as
      // "&amp;".
      AppendEscaped(markup, platform::os::Utf8FromWide(std::wstring(word.substr(from, piece))));
    }
    at = end;
  }
  return markup;
}

QvHtm_MessageBox::QvHtm_MessageBox(std::wstring text, std::uint32_t style, WndBase* parent)
    : QvHtm_DlgCountDown(parent), style_(style), text_(std::move(text)) {}

void QvHtm_MessageBox::ShowStyle() const {
  for (const MessageBoxButton& button : MessageBoxButtons(style_)) {
    if (const Element element = FindById(button.id)) element.RemoveAttribute("hidden");
  }
  if (const auto icon = MessageBoxIcon(style_)) {
    if (const Element image = FindById("image")) {
      image.SetAttribute("icon", *icon);
      // A reader hears the icon by its kind's name.
      image.SetAttribute("title_id", "icon_" + std::string(*icon));
    }
  }
  // Must follow the loop that uncovers the buttons: the default is the first button that is not
  // hidden, so for Yes and No it is Yes if the page has it first.
  const Element bottom = FindById("dlg_bottom");
  if (const Element first = bottom ? bottom.SelectFirst("button:not(button[hidden])") : Element()) {
    first.SetAttribute("default_button", "");
  }
}

void QvHtm_MessageBox::OnDocumentComplete(const Element& root) {
  QvHtm_DlgCountDown::OnDocumentComplete(root);
  // A root with a parent belongs to a frame inside the page; the box is set up only for the outer
  // page.
  if (!root || root.Parent() || GetWindow() == nullptr) return;
  ShowStyle();

  const MessageBoxTexts texts = SplitMessageBoxTitle(title, text_);
  // The parts are written back because FitToText builds the markup again from text_, which must no
  // longer hold the title.
  title = texts.title;
  text_ = texts.text;
  const std::string title_utf8 = platform::os::Utf8FromWide(title);
  if (const Element title_element = FindById("title")) title_element.SetText(title_utf8);
  GetWindow()->SetTitle(title_utf8);

  if (const Element text = FindById("text"); text && !text_.empty()) {
    // Set without wrapping at first, so that FitToText can measure how wide the text is by itself.
    text.SetInnerHtml("<div id=\"text_wrapper\" style=\"white-space:nowrap;\">" + MessageBoxTextMarkup(text_) +
                      "</div>");
  }
  FitToText();

  platform::ui::Window* window = GetWindow();
  window->Center(ParentWindow());
  if (FindFullScreenWindow() == 0) {
    window->Present();
    window->SetKeepAbove(true);
    if ((style_ & MB_SYSTEMMODAL) != 0) window->Present();
  }
  NotifyWinEvent(EVENT_OBJECT_FOCUS, GetHwnd(), static_cast<std::int32_t>(root.Uid()), 0);
}

// Sizes the window in up to two steps: wrap the text if the box is too wide, then shrink the text
// area if the box still exceeds the work area.
void QvHtm_MessageBox::FitToText() {
  platform::htmlkit::HtmlView* view = GetView();
  if (view == nullptr) return;
  GetDocument().Update();
  int width = view->MinWidth();
  int height = view->MinHeight(width);
  // The measured width is that of the whole page, not of the text alone: 300 keeps the unwrapped
  // text, 301 wraps it.
  if (width > kWrapWidth) {
    if (const Element wrapper = FindById("text_wrapper")) wrapper.Remove();
    if (const Element text = FindById("text")) {
      text.SetInnerHtml("<div id=\"text_wrapper\" style=\"width:" + std::to_string(kWrapWidth) + "px; \">" +
                        MessageBoxTextMarkup(text_) + "</div>");
    }
    GetDocument().Update();
    width = view->MinWidth();
    height = view->MinHeight(width);
  }
  // Never beyond the work area: the text scrolls inside the box, the buttons stay on the screen.
  const platform::ui::Rect work = platform::ui::WorkArea();
  // Looked up again, since wrapping may have replaced the earlier wrapper.
  const Element wrapper = FindById("text_wrapper");
  const auto text_box = wrapper ? view->GetView().Box(wrapper, platform::htmlkit::BoxKind::kContent) : std::nullopt;
  if (text_box && (width > work.width || height > work.height)) {
    // The scroll bar is drawn inside the wrapper's right edge: the text keeps clear of it.
    constexpr int kScrollBarRoom = 8;
    // What the box has too much is taken from the text. With a text area of 300 by 700 in a box of
    // 360 by 900 and a work area of 1280 by 800, the text becomes 292 wide (only the scroll bar's
    // room goes) and 600 high.
    const int text_width = std::max(kMinTextSide, text_box->width - std::max(0, width - work.width) - kScrollBarRoom);
    const int text_height = std::max(kMinTextSide, text_box->height - std::max(0, height - work.height));
    wrapper.SetAttribute("style", "width:" + std::to_string(text_width) + "px; height:" + std::to_string(text_height) +
                                      "px; overflow:auto; padding-right:" + std::to_string(kScrollBarRoom) + "px;");
    GetDocument().Update();
    // The text's least size may leave the page larger than the work area, so the window is capped
    // as well.
    width = std::min(view->MinWidth(), work.width);
    height = std::min(view->MinHeight(width), work.height);
  }
  const platform::ui::Rect current = GetWindow()->WindowRect();
  GetWindow()->MoveWindow(platform::ui::Rect{current.x, current.y, width, height});
}

int ShowHtmlMessageBox(const std::wstring& text, std::uint32_t style, WndBase* parent,
                       kzr::common_ui::ModuleHandle module, const PlainMessageBox& plain) {
  if (module == nullptr) module = ProgramModuleHandle();
  if (module->Find(L"IDR_HTM_MESSAGEBOX", kzr::common_ui::kRtHtml) == nullptr) {
    // An empty plain function means the library's own plain box.
    return plain ? plain(parent, text, style) : ShowPlainMessageBox(parent, text, style);
  }
  QvHtm_MessageBox box(text, style, parent);
  const int result = box.DoModalWithParam(L"IDR_HTM_MESSAGEBOX");
  // The session's end took the box from the user: nothing was chosen.
  return result == platform::ui::kModalEndedByQuit ? IDCANCEL : result;
}

int QvHtmlMessageBox::Show(platform::ui::WindowHandle owner, const std::wstring& text, std::uint32_t style) {
  QvApp* app = QvApp::Current();
  return ShowHtmlMessageBox(text, style, app != nullptr ? app->FindWindowByHandle(owner) : nullptr, module_, plain_);
}
