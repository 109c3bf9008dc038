#pragma once

#include "client/ui_lib/config_item.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/win_app.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/window.h"

#include <map>
#include <memory>
#include <string>

// Options of a dialog.
inline constexpr std::uint32_t kDialogFrameless = 0x01;  // the page renders into the dialog; no frame is drawn
inline constexpr std::uint32_t kDialogResizable = 0x02;
inline constexpr std::uint32_t kDialogRegion = 0x20;
inline constexpr std::uint32_t kDialogLayered = 0x40;  // a window with an alpha channel
inline constexpr std::uint32_t kDialogRegionToo = 0x80;

// End codes.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCONTINUE = 11;

// A window rectangle as stored: 16 bytes, left, top, right, bottom, each a
// 32-bit little-endian number. A rectangle of no or of excessive size is none.
inline constexpr int kMaxStoredWindowSide = 16384;
std::optional<platform::ui::Rect> StoredRectangle(const std::uint8_t (&bytes)[16], std::uint32_t read);
void StoreRectangle(const platform::ui::Rect& rect, std::uint8_t (&bytes)[16]);
// Moves a rectangle into the work area: cut to its size unless `full_screen`,
// shifted left or up by what passes the right or bottom edge, then right or
// down so that it starts inside.
platform::ui::Rect FitIntoWorkArea(platform::ui::Rect rect, const platform::ui::Rect& work_area, bool full_screen);

// What a modal run with this parent disables: the parent dialog's window,
// else the main window's (unless the main window is what runs).
platform::ui::Window* ModalOwnerOf(const WndBase* parent, const WndBase* running = nullptr);

// The library's HTML window: a dialog whose whole client area is a page. It
// runs modal or modeless, framed or frameless, sizes itself from its content,
// remembers its rectangle, maps the dialog verbs of commands to its
// operations and moves the focus with the arrow keys. GTK thread only.
class QvHtm_Dialog : public WndBase, public QvHtm_Base, public platform::ui::MessageTarget {
 public:
  QvHtm_Dialog(std::uint32_t options, WndBase* parent);
  ~QvHtm_Dialog() override;

  virtual int DoModalEx(const wchar_t* page, bool collect_values, const wchar_t* init_param1,
                        const wchar_t* init_param2, const wchar_t* context);
  virtual int DoModalWithHtml(std::string_view html);
  virtual int DoModalWithParams(const std::wstring& page, const std::map<std::wstring, std::wstring>& parameters);
  virtual int DoModalWithParam(const std::wstring& page);
  virtual bool CreateModeless(const std::wstring& page, std::uint32_t options);
  virtual bool CreateModelessWithParams(const std::wstring& page,
                                        const std::map<std::wstring, std::wstring>& parameters);
  // -1: the dialog's placement flags.
  virtual void RestoreWindowPlacement(std::int64_t flags);
  virtual bool ValidateValues(const platform::htmlkit::Element& root);
  // What OK validates, checked before anything is kept or saved.
  virtual bool ValuesAreValid();
  virtual void OnCloseCommand(QvHtm_Command& command);
  virtual void OnOkCommand(QvHtm_Command& command);
  virtual void OnCancelCommand(QvHtm_Command& command);
  virtual void OnAbortCommand(QvHtm_Command& command);
  virtual void OnRetryCommand(QvHtm_Command& command);
  virtual void OnIgnoreCommand(QvHtm_Command& command);
  virtual void OnYesCommand(QvHtm_Command& command);
  virtual void OnNoCommand(QvHtm_Command& command);
  virtual void OnContinueCommand(QvHtm_Command& command);
  virtual void OnExpandBottomCommand(QvHtm_Command& command);
  virtual void OnMaximizeRestoreCommand(QvHtm_Command& command);
  virtual void OnMinimizeCommand(QvHtm_Command& command);
  virtual void OnReloadPageCommand(QvHtm_Command& command);
  virtual void OnMoreLessCommand(QvHtm_Command& command);
  virtual void SetBodyNa(bool inactive);

  // ---- the window ----
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int code);
  virtual void DestroyWindow();
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  platform::ui::WindowHandle GetSafeHwnd() const override;
  platform::ui::Window* GetWindow() const noexcept { return window_.get(); }
  bool IsModal() const noexcept { return modal_; }
  std::uint32_t Options() const noexcept { return options_; }
  std::uint32_t PlacementFlags() const noexcept { return placement_flags_; }

  void SaveWindowRect();
  // The window's minimum size from its content (what WM_GETMINMAXINFO
  // answers in the system; GTK takes it as a hint ahead of time).
  void UpdateMinTrackSize();
  void SaveRegStates(const platform::htmlkit::Element& root);
  void RestoreRegStates(const platform::htmlkit::Element& root);

  // ---- host operations ----
  bool CallScriptMethod(platform::htmlkit::ScriptCall& call) override;
  void OnDocumentComplete(const platform::htmlkit::Element& root) override;
  std::uint32_t RefreshElement(std::uint32_t uid) override;
  bool OnQvCommand(QvHtm_Command& command) override;
  platform::ui::WindowHandle GetHwnd() const override;
  bool IsWindowEnabled() const override;
  std::uint32_t Subscription() const override;
  // Keys the page's elements left: Enter, Escape, the arrows, F1.
  bool OnKey(const platform::htmlkit::Element& self, platform::htmlkit::KeyEvent& event) override;

  bool collect_values_on_ok = false;
  bool save_bound_values_on_ok = true;
  bool destroy_when_closed = false;
  // False: the window stays hidden once made, until the dialog shows it (and
  // a modal run leaves its owner usable until then).
  bool show_when_created = true;
  bool delete_after_destroy = false;
  std::map<std::string, platform::htmlkit::Value> values;
  std::map<std::wstring, std::unique_ptr<QvCfg_Item>> pending_items;

 protected:
  // The hit-test answer of a point on the screen (a window without helper).
  std::intptr_t HitTest(int screen_x, int screen_y) const;
  bool OnKeyDown(std::uint32_t key);
  void UpdateMaximizeImage();
  void ResetAccessKeys();
  std::wstring RectangleKey() const;
  platform::ui::Window* ParentWindow() const;
  // What a modal run disables: the parent's window, else the main window's.
  platform::ui::Window* ModalOwner() const;
  // A modal dialog made without showing itself holds its owner from now on.
  void HoldModalOwner();
  void SetPlacementFlags(std::uint32_t flags) noexcept { placement_flags_ = flags; }
  std::wstring page_;

 private:
  int RunModal();
  bool CreateWindowAndPage();

  std::uint32_t options_ = 0;
  std::uint32_t placement_flags_ = 0;
  WndBase* parent_ = nullptr;
  bool modal_ = false;
  std::unique_ptr<platform::ui::Window> window_;
  platform::ui::ModalLoop modal_loop_;
};
