/*
 * Collects the page's field values into one text when a command's source element asks for it,
 * before the dialog handles that command.
 */
#include "client/ui_lib/qv_htm_dlg_count_down.h"

#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"

QvHtm_DlgCountDown::QvHtm_DlgCountDown(WndBase* parent) : QvHtm_Dialog(kOptions, parent) {}

bool QvHtm_DlgCountDown::OnQvCommand(QvHtm_Command& command) {
  // Gathered first, because handling the command may close the dialog.
  if (command.source && command.source.HasAttribute("gathervalues")) gathered_values_ = GatherValues(GetRootElement());
  return QvHtm_Dialog::OnQvCommand(command);
}

std::string GatherValues(const platform::htmlkit::Element& root) {
  std::string gathered;
  if (!root) return gathered;
  for (const platform::htmlkit::Element& element : SelectElements(root, ".getval", false)) {
    const std::string value = element.GetValue().ToText();
    if (value.empty()) continue;
    gathered += element.AttributeOr("id");
    gathered += "=\"";
    // For id "n" and value a"b this produces n="a\"b"; with the inner quote escaped.
    for (const char c : value) {
      if (c == '"' || c == '\\') gathered += '\\';
      gathered += c;
    }
    gathered += "\";";
  }
  return gathered;
}
