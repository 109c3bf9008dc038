#pragma once

#include "client/ui_lib/qv_htm_dialog.h"
#include "client/ui_lib/qv_popup_params.h"
#include "platform/ui/screen.h"
#include "platform/ui/timers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The download time-out of a remote-content dialog: its timer and period.
inline constexpr std::uintptr_t kRemoteContentTimer = 10001;
inline constexpr std::uint32_t kRemoteContentTimeoutMs = 15000;
// What its listener hears, and the code the dialog then ends with.
inline constexpr int kRemoteContentLate = 2;
inline constexpr int kRemoteContentWithoutBody = 3;
inline constexpr int kRemoteContentEnded = 3;

// What a remote-content dialog is given besides its URL; only the base's
// listener is read. A copy starts its last number at 0.
class QvRemoteContentDialogParams : public QvPopupParams {
 public:
  QvRemoteContentDialogParams() = default;
  QvRemoteContentDialogParams(const QvRemoteContentDialogParams& other);
  QvRemoteContentDialogParams& operator=(const QvRemoteContentDialogParams&) = delete;
  std::unique_ptr<QvPopupParams> Clone() const override;

  std::wstring first_text;
  std::int32_t first_number = 1;
  std::int32_t second_number = 0;
  std::wstring second_text;
  bool first_flag = false;
  bool second_flag = false;
  std::wstring third_text;
  std::int32_t last_number = 0;
};

// Where a remote page asks its dialog to be: "window_pos_x" percent of the
// work area's width is the window's centre, "window_pos_y" percent of its
// height its top, both from the work area's origin.
platform::ui::Rect RemoteContentPlacement(platform::ui::Rect window, const platform::ui::Rect& work_area,
                                          std::optional<int> percent_x, std::optional<int> percent_y);

// A dialog that shows one page from the web in the frame "remote_content" of
// its local page and shows itself only once that page arrived: nothing
// within 15 s, or a page without a body, ends it unseen with 3. The remote
// page sizes the frame and may place the window; its commands run under the
// application's policy for remote documents. GTK thread only.
class QvHtm_DlgRemoteContent : public QvHtm_Dialog {
 public:
  explicit QvHtm_DlgRemoteContent(const wchar_t* url);
  ~QvHtm_DlgRemoteContent() override;

  virtual void ShowRemoteContent();

  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  void OnCancel() override;
  void DestroyWindow() override;
  void OnOkCommand(QvHtm_Command& command) override;
  void RestoreWindowPlacement(std::int64_t flags) override;
  void OnDocumentLoaded(const platform::htmlkit::Element& root) override;
  bool OnQvCommand(QvHtm_Command& command) override;
  void OnRefusedCommand(QvHtm_Command& command) override;
  bool CallScriptMethod(platform::htmlkit::ScriptCall& call) override;

  [[nodiscard]] bool ContentShown() const noexcept { return content_shown_; }
  [[nodiscard]] bool DownloadPending() const noexcept { return download_pending_; }
  platform::ui::Timers& Timers() { return timers_; }

  std::wstring window_title = L"Veilpath";
  bool topmost_when_parentless = true;
  QvRemoteContentDialogParams params;

 protected:
  void SetTimer(std::uintptr_t id, std::uint32_t ms);
  void KillTimer(std::uintptr_t id);

 private:
  void Fail(int code);
  // A command to leave (an application or shell command, a frame's page)
  // closes the dialog with OK unless its element says "noclose".
  void CloseIfCommandLeaves(QvHtm_Command& command);
  void SaveRemoteValues();
  [[nodiscard]] platform::htmlkit::Element ContentFrame() const;

  std::wstring url_;
  bool download_pending_ = true;
  bool content_shown_ = false;
  platform::ui::Timers timers_;
};
