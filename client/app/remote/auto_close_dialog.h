#pragma once

#include "client/ui_lib/qv_htm_dlg_remote_content.h"

#include <cstdint>
#include <string>

// The auto-close timer: its id and period.
inline constexpr std::uintptr_t kAutoCloseTimer = 10007;
inline constexpr std::uint32_t kAutoCloseMs = 30000;

// A remote-content dialog that closes itself 30 s after its content showed:
// a modal one ends with 3, a modeless one goes. GTK thread only.
class CVeilpathRemoteContentAutoCloseDlg final : public QvHtm_DlgRemoteContent {
 public:
  using QvHtm_DlgRemoteContent::QvHtm_DlgRemoteContent;

  void ShowRemoteContent() override;
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void DestroyWindow() override;
};

// The page of every remote-content dialog of the client.
inline constexpr wchar_t kNagScreenPage[] = L"IDR_HTM_DIALOG_NAG_SCREEN";

// A modal remote-content dialog for the URL: one that closes itself after
// 30 s when asked. Its end code.
int RunRemoteContentDialog(const std::wstring& url, bool auto_close);
