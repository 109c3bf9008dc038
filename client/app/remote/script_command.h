#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a browser page's command text asks of the tutorial's dialog and the
// client. The text is worked on as brace groups ("{a}{b}"; text outside
// braces counts as a group too): a "close" group closes the dialog, an
// "app:close_veilpath_tutorial" group closes it for good, every other group
// is queued in order. Without either, the whole text is queued as it came,
// with the dialog as its owner window.
struct ScriptCommandPlan {
  bool close_dialog = false;
  // [Veilpath] DontShowTutorial = "1".
  bool store_dont_show = false;
  // Queued with the dialog as owner (else with none: the main window).
  bool dialog_owner = false;
  std::vector<std::wstring> commands;

  bool operator==(const ScriptCommandPlan&) const = default;
};

ScriptCommandPlan PlanScriptCommand(std::wstring_view text);
