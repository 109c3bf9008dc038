/*
 * Runs remote-content dialogs, some with a timer that starts as the content is shown and closes
 * them through WindowProc.
 */
#include "client/app/remote/auto_close_dialog.h"

void CVeilpathRemoteContentAutoCloseDlg::ShowRemoteContent() {
  SetTimer(kAutoCloseTimer, kAutoCloseMs);
  QvHtm_DlgRemoteContent::ShowRemoteContent();
}

std::intptr_t CVeilpathRemoteContentAutoCloseDlg::WindowProc(std::uint32_t msg, std::uintptr_t wparam,
                                                             std::intptr_t lparam) {
  if (msg != platform::ui::message::kTimer || wparam != kAutoCloseTimer) {
    return QvHtm_DlgRemoteContent::WindowProc(msg, wparam, lparam);
  }
  // The timer would repeat, so it is stopped at its first tick.
  KillTimer(kAutoCloseTimer);
  // A modal dialog must end with a code for its waiting caller.
  if (IsModal()) {
    EndDialog(kRemoteContentEnded);
  } else {
    DestroyWindow();
  }
  return 0;
}

void CVeilpathRemoteContentAutoCloseDlg::DestroyWindow() {
  // Covers a window closed before the 30 seconds are over.
  KillTimer(kAutoCloseTimer);
  QvHtm_DlgRemoteContent::DestroyWindow();
}

int RunRemoteContentDialog(const std::wstring& url, bool auto_close) {
  if (auto_close) return CVeilpathRemoteContentAutoCloseDlg(url.c_str()).DoModalWithParam(kNagScreenPage);
  return QvHtm_DlgRemoteContent(url.c_str()).DoModalWithParam(kNagScreenPage);
}
