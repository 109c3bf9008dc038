#pragma once

#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/popup_desktop.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/qv_popup_params.h"
#include "client/ui_lib/win_app.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::htmlkit {
class View;
}

class QvToasterManager;

// The popup states; each is also the id of the timer that runs in it.
inline constexpr std::uintptr_t kPopupCreated = 10000;    // not yet placed
inline constexpr std::uintptr_t kPopupSlidingIn = 20000;  // slide-in tick
inline constexpr std::uintptr_t kPopupShown = 30000;      // auto-close check
inline constexpr std::uintptr_t kPopupClosing = 40000;    // slide-out tick
inline constexpr std::uintptr_t kPopupClosed = 0;         // closed by command, window going

// The most messages one popup pages through.
inline constexpr std::size_t kMaxPopupMessages = 51;

// A toaster: a small HTML window that slides in at the task-bar edge of the
// work area, stacks with the others, closes by itself after its message's
// duration unless the pointer rests on it, and pages through the messages of
// its type. Its window, the screen and the timers come from the application's
// popup desktop; the manager places it among the others. GTK thread only.
class QvHtm_Popup : public QvHtm_Base, public WndBase, public platform::ui::MessageTarget {
 public:
  QvHtm_Popup();
  ~QvHtm_Popup() override;

  // ---- the popup's own operations ----
  virtual void OnShown();
  virtual void BeginSlideIn(std::uint32_t slide_in_ms, std::uint32_t show_ms, std::uint32_t slide_out_ms,
                            std::int32_t step);
  virtual void ClosePopup();
  virtual bool OnPopupTimer(std::uintptr_t id);
  virtual void ShowCurrentMessage();
  virtual bool IsContentPending() const;
  virtual void AddMessage(std::unique_ptr<QvPopupMessageParams> message);
  virtual void RestartTimers(bool keep_open, std::uint32_t period_ms);
  virtual std::int32_t Reserved() { return 0; }

  // Drops the messages `matches` names; left without any, the popup closes.
  void WithdrawMessages(const std::function<bool(const QvPopupMessageParams&)>& matches);

  // True when the window exists (its page loads).
  bool Create(const QvPopupMessageParams& message, const std::wstring& page);
  void FitToContent();
  void ApplyDefaultCommand();
  void BeginClosing();
  void FinishClosing();
  // The final coordinate along the slide axis.
  int GetSlideTarget() const;
  int GetDistanceFromEdge() const;
  // The window rectangle with the new size, keeping the corner nearest the
  // task bar; returns the change of the extent (old minus new).
  int GetAnchoredRect(platform::ui::Rect& rect) const;
  void ShiftIfShown(int delta);
  // The window's height for edges 1 and 4, its width otherwise.
  int Extent() const;

  // ---- the window ----
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  // After the window went: stamps the time, tells the listener, and leaves
  // the manager, which deletes the popup. Nothing of it may be used after.
  virtual void PostNcDestroy();
  platform::ui::WindowHandle GetSafeHwnd() const override;
  platform::ui::WindowHandle GetHwnd() const override;

  // ---- host operations ----
  void NotifySubscribedElements(std::size_t index, std::intptr_t value) override;
  void OnDocumentComplete(const platform::htmlkit::Element& root) override;
  bool OnQvCommand(QvHtm_Command& command) override;
  bool OnBehaviorEvent(platform::htmlkit::BehaviorEvent& event) override;
  void Redraw() override;

  // ---- what the manager and tests read ----
  std::uintptr_t State() const noexcept { return state_; }
  std::int32_t Type() const noexcept { return type_; }
  bool Sticky() const noexcept { return sticky_; }
  std::size_t CurrentIndex() const noexcept { return current_index_; }
  std::size_t MessageCount() const noexcept { return messages_.size(); }
  const std::vector<std::unique_ptr<QvPopupMessageParams>>& Messages() const noexcept { return messages_; }
  const QvPopupMessageParams* CurrentMessage() const noexcept { return current_; }
  platform::ui::Rect WindowRect() const;
  platform::ui::Point StartPosition() const noexcept { return {start_x_, start_y_}; }
  std::uint32_t SlideInTick() const noexcept { return slide_in_tick_; }
  // Its window's close is on the way: no message may join it any more.
  bool ClosePending() const noexcept { return close_posted_; }

 protected:
  friend class QvToasterManager;

  PopupDesktop& Desktop() const;
  platform::ui::Timers& Timers() const;
  void SetTimer(std::uintptr_t id, std::uint32_t ms);
  void KillTimer(std::uintptr_t id);
  // The view that measures the page: the window's, else one of its own.
  platform::htmlkit::View& MeasuringView();
  // Moves the window (and the current and start positions) toward the
  // task-bar edge; the rectangle is clamped to the work area.
  void MoveTowardEdge(int amount);
  // Moves the start position, and with it the slide's target and the line it
  // comes out from, toward the task-bar edge (away when negative).
  void MoveSlideStart(int amount);
  void SetWindowPos(const platform::ui::Rect& rect);
  // While it slides in or out a popup shows only what lies beyond the line it
  // comes out from (its start: the far side of the popups below it, or the
  // edge): it never shows over another.
  void ShowSlidPart();
  // The window comes to the page's own commands and to clicks that close it.
  bool RunPopupCommand(QvHtm_Command& command);
  // The page holds at most one element a user would click.
  static bool HasSingleClickable(const platform::htmlkit::Element& root);
  void PostClose();
  void OnSlideInTick();
  void OnSlideOutTick();
  void OnAutoCloseCheck();
  void UpdateProgress(std::intptr_t value);

  std::uint32_t slide_in_ms_ = 200;
  std::uint32_t show_ms_ = 20000;
  std::uint32_t slide_out_ms_ = 200;
  std::uint32_t slide_in_tick_ = 0;
  std::uint32_t slide_out_tick_ = 0;
  std::uintptr_t state_ = kPopupCreated;
  int current_x_ = 0;
  int current_y_ = 0;
  std::int32_t step_ = 2;
  int start_x_ = 0;
  int start_y_ = 0;
  int width_ = 0;
  int height_ = 0;
  QvToasterManager* manager_ = nullptr;
  QvPopupMessageParams* current_ = nullptr;  // one of messages_
  std::int32_t type_ = 0;
  std::vector<std::unique_ptr<QvPopupMessageParams>> messages_;
  std::size_t current_index_ = 0;
  bool sticky_ = false;
  bool close_posted_ = false;
  // Read when the popup is made and when it slides in: a tick asks the
  // display nothing.
  platform::ui::Rect work_area_;
  bool animations_disabled_ = false;

 private:
  std::unique_ptr<PopupWindow> window_;
  std::unique_ptr<platform::htmlkit::View> measuring_view_;
  bool closing_window_ = false;  // inside WM_CLOSE's destruction
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
