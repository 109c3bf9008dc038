/*
 * Answers the calls a page's script makes into the program and applies the show_when and
 * enable_when conditions of page elements. A call enters at OnScriptCall, where one from a remote
 * element must first pass the remote content policy; CallScriptMethod then picks the branch by
 * name and leaves any answer in call.result. EvaluateConditions, which the script can start with
 * UpdateUI, works out each condition from a program function, a setting or other elements of the
 * page, and writes the outcome back to the element.
 */
#include "client/browser/ui_app.h"
#include "client/browser/url_functions.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/config_item.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/quoted_split.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/system_facts.h"
#include "kzr/base/system_information.h"
#include "platform/os/utf8.h"

#include <charconv>

namespace {

using platform::htmlkit::Element;
using platform::htmlkit::ScriptCall;
using platform::htmlkit::Value;

std::wstring Wide(const Value& value) { return platform::os::WideFromUtf8(value.ToText()); }
Value Text(const std::wstring& text) { return Value(platform::os::Utf8FromWide(text)); }

// 6.1 and later, as the system's version check has it.
bool IsWindows7OrLater() {
  // Major 10 passes by itself, 6.1 passes on its minor number and 6.0 does not. An unknown version
  // counts as older.
  const auto version = kzr::base::CurrentSystemInformation()->ReportedOsVersion();
  return version && (version->MajorVersion > 6 || (version->MajorVersion == 6 && version->MinorVersion > 0));
}

bool Is64bitPlatform() { return kzr::base::CurrentSystemInformation()->IsWow64Process().value_or(false); }

// The element number of "InitIPMUrl", or nothing when it is not one.
std::optional<int> ElementNumber(const std::wstring& text) {
  if (!IsAllDigits(text)) return std::nullopt;
  const std::string digits = platform::os::Utf8FromWide(text);
  int number = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Empty text and a number too large for int both end here, so "99999999999" gives nothing
  // instead of a wrapped number.
  if (status != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace

bool QvHtm_Base::OnScriptCall(const Element&, ScriptCall& call) {
  // Checked before any method runs. Without an application there is no policy to ask, so the
  // remote call is refused.
  if (IsRemote(call.element)) {
    QvApp* app = QvApp::Current();
    if (app == nullptr || !app->GetRemoteContentPolicy().AllowsScriptMethod(call.name)) {
      RefuseRemote(L"script method \"" + platform::os::WideFromUtf8(call.name) + L"\"");
      return false;
    }
  }
  return CallScriptMethod(call);
}

bool QvHtm_Base::CallScriptMethod(ScriptCall& call) {
  const std::string& name = call.name;
  const auto& arguments = call.arguments;
  if (name == "OsVersion") {
    call.result = Value(IsWindows7OrLater() ? "Win7" : "belowWin7");
    return true;
  }
  if (name == "SendQvCommand") {
    if (!arguments.empty()) {
      // A call without an element is sent as if it came from the page's root, so the command has a
      // source.
      QvHtm_Command command(Wide(arguments[0]), call.element ? call.element : GetRootElement());
      RunPageCommand(command);
    }
    return true;
  }
  if (name == "GetArg") {
    if (arguments.size() == 1) {
      call.result = Text(GetInitParam(Wide(arguments[0]).c_str(), nullptr));
      return true;
    }
    // With two arguments the order is swapped: GetArg("a", "b") asks GetInitParam for "b" first
    // and "a" second.
    if (arguments.size() == 2) {
      call.result = Text(GetInitParam(Wide(arguments[1]).c_str(), Wide(arguments[0]).c_str()));
      return true;
    }
    return false;
  }
  if (name == "InitIPMUrl") {
    const std::wstring text = arguments.empty() ? std::wstring() : Wide(arguments[0]);
    std::wstring url;
    UIApp* ui = GetUIApp();
    // The tests run left to right and stop at the first failure, so the loader is used only once
    // it is known to exist. On failure, or when the loaded address is empty, the script gets its
    // own argument back.
    if (const auto number = ElementNumber(text); number && ui != nullptr && ui->GetResourceLoader() != nullptr &&
                                                 ui->GetResourceLoader()->LoadElement(*number, url) && !url.empty()) {
      call.result = Text(url);
    } else {
      call.result = Text(text);
    }
    return true;
  }
  if (name == "GetInitPageParam1" || name == "GetInitPageParam2") {
    call.result = Text(name.back() == '1' ? init_page_param1 : init_page_param2);
    return true;
  }
  if (name == "UpdateUI") {
    EvaluateConditions(GetRootElement(), true);
    return true;
  }
  if (name == "GetContextType" || name == "GetContextID") {
    call.result = Text(name == "GetContextType" ? context_type : context_id);
    return true;
  }
  if (name == "IsDisabledAnimation") {
    call.result = Value(AnimationsDisabled(CurrentAnimationFacts()) ? 1 : 0);
    return true;
  }
  if (name == "Is64bitPlatform") {
    call.result = Value(Is64bitPlatform() ? "1" : "0");
    return true;
  }
  if (name == "SetHtml") {
    if (arguments.size() >= 2 && arguments[0].IsString() && arguments[1].IsString()) {
      if (const Element element = FindById(arguments[0].ToText())) element.SetInnerHtml(arguments[1].ToText());
    }
    return false;
  }
  if (name == "OpenDialog") return OpenDialogFromScript(call);
  return false;
}

void QvHtm_Base::EvaluateConditions(const Element& given_root, bool walk) {
  const Element root = given_root ? given_root : GetRootElement();
  QvApp* app = QvApp::Current();
  for (const Element& element : SelectElements(root, "*[enable_when],*[show_when]", walk)) {
    std::vector<std::pair<bool, std::string>> conditions;  // (is show_when, text)
    if (const auto show = element.GetAttribute("show_when")) conditions.emplace_back(true, *show);
    if (const auto enable = element.GetAttribute("enable_when")) conditions.emplace_back(false, *enable);
    bool running = true;
    // A remote page's conditions read nothing of the program's: no setting, and
    // selectors only within its own document.
    const bool remote = IsRemote(element);
    const Element search_root = remote ? element.GetDocument()->Root() : root;
    for (const auto& [is_show, text] : conditions) {
      // An empty attribute leaves the element's visibility or enabled state as it is.
      if (text.empty()) continue;
      std::wstring condition = platform::os::WideFromUtf8(text);
      // The "!" is taken off before the form is recognised, so it works with all three forms; the
      // result is turned round at the end.
      const bool invert = condition.starts_with(L'!');
      if (invert) condition.erase(0, 1);
      // Without an application a function condition counts as true. A bare "()" is too short for
      // this branch and is read as a selector.
      if (condition.size() > 2 && condition.ends_with(L"()")) {
        running = app == nullptr || app->EvaluateCondition(condition, element);
      } else if (condition.starts_with(L"config:") && remote) {
        running = false;
      } else if (condition.starts_with(L"config:")) {
        QvConfigFactory* factory = app != nullptr ? app->GetConfigFactory() : nullptr;
        // The 7 skips "config:", so "config:a==1" is split from "a==1". Without a factory, without
        // exactly two parts, or when the item does not load, the running result stays as it was.
        const auto parts = SplitPlain(std::wstring_view(condition).substr(7), L"==");
        if (factory != nullptr && parts.size() == 2) {
          const auto context_attribute = element.GetAttribute("rw_context");
          const std::wstring context = platform::os::WideFromUtf8(context_attribute.value_or(std::string()));
          // A missing rw_context goes in as null and an empty one as an empty string, which keeps
          // the two apart.
          const auto item = factory->CreateItem(element, 0, context_attribute ? &context : nullptr, &parts[0]);
          if (item && item->Load() == 0) running = running && Wide(item->Value()) == parts[1];
        }
      } else {
        // The parts are joined by "and": the first one that fails ends the loop. A part without
        // ":value" only asks that its selector finds an element.
        for (const std::wstring& part : SplitPlain(condition, L",")) {
          const std::size_t at = part.find(L":value");
          if (at == std::wstring::npos) {
            if (!FindForCondition(search_root, platform::os::Utf8FromWide(part))) {
              running = false;
              break;
            }
            continue;
          }
          // ":value" is 6 characters long, followed by a two-character operator and the expected
          // text. In "#mode:value==2" it starts at 5, so the operator is read at 11 and "2" at 13.
          // A part too short for an operator is skipped.
          if (part.size() - (at + 6) < 2) continue;
          const std::wstring op = part.substr(at + 6, 2);
          const std::wstring expected = part.substr(at + 8);
          const Element found = FindForCondition(search_root, platform::os::Utf8FromWide(part.substr(0, at)));
          if (!found) {
            running = false;
            break;
          }
          const bool equal = Wide(found.GetValue()) == expected;
          // Any operator but "==" acts as "not equal": with "!=" an equal value makes the two
          // sides differ, and the part fails.
          if (equal != (op == L"==")) {
            running = false;
            break;
          }
        }
      }
      if (invert) running = !running;
      if (is_show) {
        element.SetStyleAttribute("visibility", running ? "visible" : "collapse");
      } else {
        // The first argument holds the bits to set, the second those to clear, so a true condition
        // clears kDisabled and a false one sets it.
        element.SetState(running ? 0 : platform::htmlkit::state::kDisabled,
                         running ? platform::htmlkit::state::kDisabled : 0);
        if (platform::htmlkit::Document* document = element.GetDocument()) document->Update();
      }
    }
  }
}
