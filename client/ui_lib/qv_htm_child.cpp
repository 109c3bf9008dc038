/*
 * Offers the behavior commands sent to a child page's window to the page itself first, and passes
 * those it does not take on to the parent window.
 */
#include "client/ui_lib/qv_htm_child.h"

#include "client/ui_lib/command.h"
#include "client/ui_lib/window_messages.h"
#include "platform/htmlkit/gtk/html_view.h"

QvHtm_Child::QvHtm_Child(platform::ui::WindowHandle parent, int control_id)
    : handle_(platform::ui::RegisterTarget(*this)), parent_(parent), control_id_(control_id) {}

QvHtm_Child::~QvHtm_Child() { platform::ui::UnregisterTarget(handle_); }

GtkWidget* QvHtm_Child::Widget() { return EnsureView().Widget(); }

std::intptr_t QvHtm_Child::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  // Tested before the cast: lparam is read as a record's address only for this message and these
  // kinds, and not when zero.
  if (message != WM_QV_BEHAVIOR_COMMAND || !IsBehaviorCommandKind(wparam) || lparam == 0) return 0;
  const auto& record = *reinterpret_cast<const BehaviorCommandRecord*>(lparam);
  QvHtm_Command command(record.command, record.element);
  if (OnQvCommand(command)) return 1;
  return parent_ == 0 ? 0 : platform::ui::SendMessage(parent_, message, wparam, lparam);
}
