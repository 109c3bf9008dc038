#include "client/browser/client_limits.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "platform/os/utf8.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

GtkMessageType MessageTypeOf(std::uint32_t style) {
  const auto icon = MessageBoxIcon(style);
  if (!icon) return GTK_MESSAGE_OTHER;
  if (*icon == "error") return GTK_MESSAGE_ERROR;
  if (*icon == "question") return GTK_MESSAGE_QUESTION;
  if (*icon == "warning") return GTK_MESSAGE_WARNING;
  return GTK_MESSAGE_INFO;
}

}  // namespace

int ShowPlainMessageBox(WndBase* parent, const std::wstring& text, std::uint32_t style) {
  const auto* dialog_parent = dynamic_cast<const QvHtm_Dialog*>(parent);
  GtkWindow* owner = dialog_parent != nullptr && dialog_parent->GetWindow() != nullptr
                         ? GTK_WINDOW(dialog_parent->GetWindow()->Widget())
                         : nullptr;
  // The text is shown as text, never as markup.
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, MessageTypeOf(style), GTK_BUTTONS_NONE, "%s",
                                             platform::os::Utf8FromWide(text).c_str());
  const std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
  for (const MessageBoxButton& button : buttons) {
    const std::wstring label = UiString(std::to_wstring(button.string_id), client_limits::kMaxStringCharacters)
                                   .value_or(platform::os::WideFromUtf8(button.id));
    gtk_dialog_add_button(GTK_DIALOG(dialog), platform::os::Utf8FromWide(label).c_str(), button.result);
  }
  // Closing the window answers as its cancel button would; a box without one
  // (yes/no, abort/retry/ignore) cannot be closed, only answered, unless it is
  // a plain OK box.
  const auto has = [&](int result) {
    return std::any_of(buttons.begin(), buttons.end(), [&](const MessageBoxButton& b) { return b.result == result; });
  };
  const int close_result = has(IDCANCEL) ? IDCANCEL : buttons.size() == 1 ? IDOK : -1;
  gtk_window_set_deletable(GTK_WINDOW(dialog), close_result > 0 ? TRUE : FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.front().result);
  g_object_ref(dialog);  // kept while the run may see it destroyed
  int result = -1;
  while (result <= 0) {
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    result = response > 0 ? response : close_result;
    if (result <= 0 && response != GTK_RESPONSE_DELETE_EVENT) break;
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return result;
}
