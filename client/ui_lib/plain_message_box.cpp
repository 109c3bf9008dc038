#include "client/browser/client_limits.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "platform/os/utf8.h"
#include "platform/ui/modal_loop.h"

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

// Closing the window answers as its cancel button would; a box without one
// (yes/no, abort/retry/ignore) cannot be closed, only answered (0), unless it
// is a plain OK box.
int CloseResult(const std::vector<MessageBoxButton>& buttons) {
  const bool cancel =
      std::any_of(buttons.begin(), buttons.end(), [](const MessageBoxButton& b) { return b.result == IDCANCEL; });
  return cancel ? IDCANCEL : buttons.size() == 1 && buttons.front().result == IDOK ? IDOK : 0;
}

struct PlainRun {
  platform::ui::ModalLoop loop;
  int close_result;
  // What a run no button ended answers (the session ended, the window went).
  int Dismissed() const { return close_result > 0 ? close_result : IDCANCEL; }
};

void OnResponse(GtkDialog*, gint response, gpointer data) {
  auto& run = *static_cast<PlainRun*>(data);
  if (response > 0) {
    run.loop.End(response);
  } else if (run.close_result > 0) {
    run.loop.End(run.close_result);
  }
}

void OnDestroy(GtkWidget*, gpointer data) {
  auto& run = *static_cast<PlainRun*>(data);
  run.loop.End(run.Dismissed());
}

}  // namespace

int ShowPlainMessageBox(WndBase* parent, const std::wstring& text, std::uint32_t style) {
  // The text is shown as text, never as markup. Not GTK's modal dialog: its
  // grab would hold every window of the program; the run holds the owner.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, MessageTypeOf(style), GTK_BUTTONS_NONE, "%s",
                                             platform::os::Utf8FromWide(text).c_str());
  const std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
  for (const MessageBoxButton& button : buttons) {
    const std::wstring label = UiString(std::to_wstring(button.string_id), client_limits::kMaxStringCharacters)
                                   .value_or(platform::os::WideFromUtf8(button.id));
    gtk_dialog_add_button(GTK_DIALOG(dialog), platform::os::Utf8FromWide(label).c_str(), button.result);
  }
  PlainRun run{{}, CloseResult(buttons)};
  gtk_window_set_deletable(GTK_WINDOW(dialog), run.close_result > 0 ? TRUE : FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.front().result);
  g_object_ref(dialog);  // kept while the run may see it destroyed
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &run);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroy), &run);
  // Closing answers through "response" (or is refused); the window goes when the run ends.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
  const int result = run.loop.Run(dialog, ModalOwnerOf(parent));
  g_signal_handlers_disconnect_by_data(dialog, &run);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return result == platform::ui::kModalEndedByQuit ? run.Dismissed() : result;
}
