/*
 * Cuts a page's command text at its braces and sorts the pieces into a plan. Nothing is carried
 * out here; closing, storing and queuing are left to whoever receives the plan.
 */
#include "client/app/remote/script_command.h"

#include <algorithm>

namespace {

constexpr std::wstring_view kCloseTutorial = L"app:close_veilpath_tutorial";
constexpr std::wstring_view kClose = L"close";

std::wstring_view Trimmed(std::wstring_view text) {
  const auto not_space = [](wchar_t c) { return c != L' ' && c != L'\t' && c != L'\r' && c != L'\n'; };
  const auto first = std::find_if(text.begin(), text.end(), not_space);
  const auto last = std::find_if(text.rbegin(), text.rend(), not_space).base();
  // For blank text first is the end and last the beginning, so the test fails and an empty view
  // comes back.
  return first < last ? std::wstring_view(first, last) : std::wstring_view();
}

// The non-empty pieces between braces, in order.
std::vector<std::wstring_view> BraceGroups(std::wstring_view text) {
  std::vector<std::wstring_view> groups;
  std::size_t start = 0;
  // The bound is inclusive because a substr at size() is legal and empty. "{a}{b}" gives "", "a",
  // "", "b", "", of which a and b are kept.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(L"{}", start), text.size());
    if (const auto group = Trimmed(text.substr(start, end - start)); !group.empty()) groups.push_back(group);
    start = end + 1;
  }
  return groups;
}

}  // namespace

ScriptCommandPlan PlanScriptCommand(std::wstring_view text) {
  ScriptCommandPlan plan;
  const auto groups = BraceGroups(text);
  plan.store_dont_show = std::find(groups.begin(), groups.end(), kCloseTutorial) != groups.end();
  plan.close_dialog = plan.store_dont_show || text.find(L"{close}") != std::wstring_view::npos;
  if (!plan.close_dialog) {
    plan.dialog_owner = true;
    plan.commands.emplace_back(text);
    return plan;
  }
  for (const auto group : groups) {
    // "{close}{a}" leaves only a to queue, and without the dialog as owner, since that dialog is
    // closing.
    if (group != kCloseTutorial && group != kClose) plan.commands.emplace_back(group);
  }
  return plan;
}
