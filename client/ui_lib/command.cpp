/*
 * Turns a command text into words and parameters, then carries it out. Construction parses at
 * once, so Execute only looks at the result: a chain goes whole to the chain runner, while any
 * other command is dispatched on its first word, the target, with the second word as verb or
 * argument. Handlers reach windows, behaviors and hosts through the current application object. A
 * command that is a step of a chain also tells its runner when it is done, after which the command
 * must not be touched.
 */
#include "client/ui_lib/command.h"

#include "client/ui_lib/command_chain_runner.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/quoted_split.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/text_conversion.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <array>

namespace {

using platform::htmlkit::Element;

// Must list the targets Execute tests for; a first word missing here gets "app" in front and never
// reaches its own branch.
constexpr std::array<std::wstring_view, 7> kTargets = {L"app",          L"frame",        L"behavior",   L"shell_exec",
                                                       L"child_window", L"click_button", L"this_window"};

// The legacy command texts and what they mean today. Plain string tests: the
// rows describe fixed texts, and a text may be as long as a page makes it.
std::wstring RewriteLegacy(const std::wstring& text) {
  // At most one brace comes off each end, so "{load_page:page_home}" matches like the bare text,
  // but the same step inside a longer chain does not.
  std::wstring_view core = text;
  if (core.starts_with(L'{')) core.remove_prefix(1);
  if (core.ends_with(L'}')) core.remove_suffix(1);
  if (core == L"load_page:page_home") return L"load_page:page_status";
  // Only the ending is compared: steps in front of these two are dropped with them.
  if (text.ends_with(L"{load_page:page_update}{click_button:#update_program}")) return L"update_program";
  return text;
}

QvHtm_Base* MainWindowHost() {
  WinApp* app = WinApp::Current();
  // Null as well when the main window is not a QvHtm_Base.
  return app == nullptr ? nullptr : dynamic_cast<QvHtm_Base*>(app->MainWindow());
}

platform::ui::WindowHandle MainWindowHandle() {
  WinApp* app = WinApp::Current();
  return app == nullptr || app->MainWindow() == nullptr ? 0 : app->MainWindow()->GetSafeHwnd();
}

// The menu or popup shown as a popup that holds the element, itself first.
Element ShownPopupAround(const Element& element) {
  Element at = element;
  // Looks at the element and at most ten ancestors.
  for (int level = 0; at && level <= 10; ++level, at = at.Parent()) {
    if ((at.Matches("menu") || at.Matches("popup")) && (at.State() & platform::htmlkit::state::kPopup) != 0) {
      return at;
    }
  }
  return {};
}

}  // namespace

std::wstring ShellExecUrl(const std::wstring& text) {
  std::size_t at = text.find(L"http:");
  if (at == std::wstring::npos) at = text.find(L"https:");
  // Works on the whole text because splitting on ':' breaks a URL apart. In "shell_exec:http:" the
  // match is at 11.
  if (at == std::wstring::npos || at == 0) return {};
  return text.substr(at);
}

QvHtm_Command::QvHtm_Command(const wchar_t* command_text, Element source_element) : source(std::move(source_element)) {
  // A null text leaves the words empty, and Execute then returns false.
  if (command_text == nullptr) return;
  text = command_text;
  Parse();
}

void QvHtm_Command::Parse() {
  text = RewriteLegacy(text);
  // A chain keeps its braces and gets no words or parameters here; "{}" is too short to be one.
  if (text.size() > 2 && text.front() == L'{' && text.back() == L'}') {
    std::erase_if(text, [](wchar_t c) { return c == L'\n' || c == L'\t'; });
    is_chain = true;
    return;
  }
  if (text.ends_with(L')')) {
    if (const std::size_t open = text.find(L'('); open != std::wstring::npos) {
      // For "app:x(a=1,b)" the bracket is at 5 of 12 characters, so 12 - 5 - 2 = 5 are taken:
      // "a=1,b". The text becomes "app:x", with a = "1" and b empty.
      const std::wstring list = text.substr(open + 1, text.size() - open - 2);
      text.erase(open);
      // Backticks survive this first split so that the split on '=' can still see the quoting. A
      // repeated name keeps its last value.
      for (const auto& item : SplitQuoted(list, L',', Backticks::kKeep)) {
        const auto pieces = SplitQuoted(item, L'=', Backticks::kRemove);
        if (pieces.size() == 2) {
          parameters[pieces[0]] = pieces[1];
        } else if (!pieces.empty()) {
          parameters[pieces[0]] = std::wstring();
        }
      }
    }
  }
  words = SplitQuoted(text, L':', Backticks::kRemove);
  if (words.empty()) return;
  if (words.front() == L"load_page") {
    // Only the words change, not the text: "load_page:page_status" has the words frame, load_page,
    // page_status, so its verb is load_page.
    words.insert(words.begin(), L"frame");
  } else if (std::find(kTargets.begin(), kTargets.end(), words.front()) == kTargets.end()) {
    words.insert(words.begin(), L"app");
  }
}

std::optional<std::wstring> QvHtm_Command::Verb() const {
  if (words.size() < 2) return std::nullopt;
  return words[1];
}

std::wstring QvHtm_Command::VerbText() const { return Verb().value_or(std::wstring()); }

const std::wstring& QvHtm_Command::Target() const {
  // Static, so that the returned reference stays valid when there are no words.
  static const std::wstring kNone;
  return words.empty() ? kNone : words.front();
}

std::optional<std::wstring> QvHtm_Command::GetParam(const std::wstring& name) const {
  const auto found = parameters.find(name);
  // A parameter given without a value is found and empty; only an absent one gives nothing.
  if (found == parameters.end()) return std::nullopt;
  return found->second;
}

bool QvHtm_Command::Execute(platform::ui::WindowHandle window) {
  QvApp* app = QvApp::Current();
  if (is_chain) {
    if (app == nullptr) return false;
    // True means the chain was started, not that its steps have finished.
    app->ChainRunner().Start(text, window, source);
    return true;
  }
  // From here on words[0] and words[1] exist; anything longer needs its own check.
  if (words.size() < 2) return false;

  // A chain step reports its completion last: the runner may delete it.
  const auto step_done = [this](platform::ui::WindowHandle done_window) {
    if (runner == nullptr || chain_id < 0) return;
    // Copied because the words go away with the command if the runner deletes it during the call.
    const std::wstring verb = words[1];
    runner->StepDone(chain_id, verb, done_window);
  };
  const std::wstring& target = words.front();
  if (target == L"frame") {
    QvHtm_Base* main = MainWindowHost();
    // The result is saved before the report, since the command may be gone afterwards. The step is
    // reported with the main window's handle, not the one passed in.
    const bool handled = main != nullptr && main->OnQvCommand(*this);
    step_done(MainWindowHandle());
    return handled;
  }
  if (target == L"app") {
    const bool handled = app != nullptr && app->OnQvCommand(*this);
    step_done(window);
    return handled;
  }
  if (target == L"shell_exec") {
    const std::wstring url = ShellExecUrl(text);
    if (!url.empty() && app != nullptr) app->OpenUrl(url);
    const bool handled = !url.empty();
    step_done(window);
    return handled;
  }
  if (target == L"behavior") {
    if (!source || app == nullptr) return false;
    QvBehavior* behavior = app->FindBehavior(ToAnsi(words[1]));
    const auto* document = source.GetDocument();
    if (behavior == nullptr || document == nullptr) return false;
    // The behavior gets the root of the topmost document, not that of the source's own.
    return behavior->OnCommand(*this, document->Top().Root());
  }
  if (target == L"child_window") {
    const Element body = FindSelfOrAncestor(source, "body", 100);
    Element widget;
    if (body) {
      // Attribute values are compared; no selector is built from the text.
      const std::string type = platform::os::Utf8FromWide(words[1]);
      for (const Element& candidate : body.Select("widget")) {
        if (candidate.AttributeOr("type") == type) {
          widget = candidate;
          break;
        }
      }
    }
    const platform::ui::WindowHandle child = GetChildWindow(widget);
    if (child != 0 && words.size() >= 3) {
      // The popup the command came from is closed before the child window gets its message.
      if (const Element popup = ShownPopupAround(source); popup && popup.GetDocument() != nullptr) {
        popup.GetDocument()->HidePopup(popup);
      }
      // The message carries a bare pointer into this local string, so a receiver that needs the
      // text later must copy it.
      const std::wstring argument = words[2];
      platform::ui::SendMessage(child, WM_QV_CHILD_COMMAND, reinterpret_cast<std::uintptr_t>(argument.c_str()), 0);
    }
    step_done(window);
    return true;
  }
  if (target == L"click_button") {
    QvHtm_Base* host = app != nullptr ? app->FindHostByWindow(window) : nullptr;
    if (host == nullptr || !host->IsWindowEnabled()) return false;
    const Element button = FindFirst(host->GetRootElement(), platform::os::Utf8FromWide(words[1]));
    if (button) button.SendEvent(platform::htmlkit::event::kButtonClick, button);
    // A button that was not found is reported as window 0, though the command still counts as
    // handled.
    step_done(button ? window : 0);
    return true;
  }
  if (target == L"this_window") {
    QvHtm_Base* host = app != nullptr ? app->FindHostByWindow(window) : nullptr;
    // "redraw" is the only verb here, and it needs a window; without a host nothing is redrawn but
    // the step still completes.
    if (words[1] != L"redraw" || window == 0) return false;
    if (host != nullptr) host->Redraw();
    step_done(window);
    return true;
  }
  return false;
}
