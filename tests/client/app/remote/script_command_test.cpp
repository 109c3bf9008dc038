#include "client/app/remote/script_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

TEST(ScriptCommand, BraceGroupsCloseQueueAndKeepOtherTextsIntact) {
  struct PlanCase {
    std::wstring text;
    ScriptCommandPlan plan;
  };
  const std::vector<PlanCase> cases = {
      // Closing for good; nothing left to run.
      {L"app:close_veilpath_tutorial", {true, true, false, {}}},
      {L"{app:close_veilpath_tutorial}{app:start_veil_path}", {true, true, false, {L"app:start_veil_path"}}},
      {L"{close}", {true, false, false, {}}},
      {L"app:open_gui", {false, false, true, {L"app:open_gui"}}},
      // Three groups stay three commands, in order.
      {L"{close}{app:open_gui}{app:start_veil_path}", {true, false, false, {L"app:open_gui", L"app:start_veil_path"}}},
      // "close" inside a text is not a close group.
      {L"shell_exec:https://x/closed", {false, false, true, {L"shell_exec:https://x/closed"}}},
      {L"{close}{shell_exec:https://x/closed}", {true, false, false, {L"shell_exec:https://x/closed"}}},
      {L"{app:close_veilpath_tutorial}{close}{app:remote_content_screen:226}",
       {true, true, false, {L"app:remote_content_screen:226"}}},
      // A bare "close" has no braces: it goes as it came, to the dialog.
      {L"close", {false, false, true, {L"close"}}},
      {L"", {false, false, true, {L""}}},
  };
  for (const auto& item : cases) EXPECT_EQ(PlanScriptCommand(item.text), item.plan) << item.text.size();
}

}  // namespace
}  // namespace Veilpath::testing
