#include "client/ui_lib/remote_content_policy.h"

#include "client/ui_lib/command.h"

#include <algorithm>
#include <array>

bool IsDialogVerb(std::wstring_view verb) {
  static constexpr std::array<std::wstring_view, 14> kVerbs = {
      L"close", L"ok", L"cancel",        L"abort",     L"retry",    L"ignore",           L"continue",
      L"yes",   L"no", L"expand_bottom", L"more_less", L"minimize", L"maximize_restore", L"reload_page"};
  return std::find(kVerbs.begin(), kVerbs.end(), verb) != kVerbs.end();
}

RemoteContentPolicy::Reach RemoteContentPolicy::CommandReach(const QvHtm_Command& command) const {
  if (command.is_chain) return Reach::kNothing;
  if (command.Target() == L"shell_exec" && ShellExecUrl(command.text).starts_with(L"https:")) return Reach::kAll;
  if (const auto verb = command.Verb(); verb && IsDialogVerb(*verb)) return Reach::kWindow;
  return Reach::kNothing;
}

bool RemoteContentPolicy::AllowsScriptMethod(std::string_view method) const {
  static constexpr std::array<std::string_view, 12> kFacts = {
      "OsVersion",           "GetArg",          "GetInitPageParam1",
      "GetInitPageParam2",   "GetContextType",  "GetContextID",
      "IsDisabledAnimation", "Is64bitPlatform", "IsGuestAccount",
      "GetContentsPageURL",  "SendQvCommand",   "UpdateUI"};
  return std::find(kFacts.begin(), kFacts.end(), method) != kFacts.end();
}
