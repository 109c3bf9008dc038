#pragma once

#include "client/ui_lib/popup_desktop.h"
#include "client/ui_lib/qv_toaster_manager.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Veilpath::testing {

// What a popup told its listener.
class RecordingPopupListener final : public QvPopupListener {
 public:
  void OnPopupClosed(const std::wstring& result, int) override { results.push_back(result); }
  void OnPopupFailed(int code) override { failures.push_back(code); }
  std::vector<std::wstring> results;
  std::vector<int> failures;
};

// A popup window without a display: where it is, whether it was shown, what
// it was stacked below, and whether it went.
class FakePopupWindow final : public PopupWindow {
 public:
  FakePopupWindow(platform::ui::MessageTarget& target, const PopupWindowOptions& options,
                  class FakePopupDesktop& desktop);
  ~FakePopupWindow() override;

  platform::ui::WindowHandle Handle() const override { return handle_; }
  platform::ui::Rect WindowRect() const override { return rect_; }
  void Move(const platform::ui::Rect& rect) override;
  void Show() override;
  void Hide() override { shown = false; }
  void ShowOnly(const std::optional<platform::ui::Rect>& part) override { shown_part = part; }
  void StackBelow(const PopupWindow& other) override;
  void Redraw() override { ++redraws; }
  void TakeFocus() override { ++focused; }
  bool ShowsContent() const override { return false; }
  void SetContent(GtkWidget*) override {}
  void Destroy() override;

  PopupWindowOptions options;
  bool shown = false;
  std::optional<platform::ui::Rect> shown_part;  // none: the whole window
  int redraws = 0;
  int focused = 0;
  std::vector<platform::ui::WindowHandle> stacked_below;

 private:
  platform::ui::WindowHandle handle_ = 0;
  platform::ui::Rect rect_{0, 0, 1, 1};
  FakePopupDesktop& desktop_;
};

// A screen of the test's choosing; windows are fakes, timers run on the
// test's virtual clock.
class FakePopupDesktop final : public PopupDesktop {
 public:
  explicit FakePopupDesktop(platform::os::Clock& clock) : PopupDesktop(clock) {}

  platform::ui::Rect WorkArea() override { return work_area; }
  platform::ui::Rect ScreenRect() override { return screen; }
  std::optional<platform::ui::Point> CursorPosition() override { return cursor; }
  bool AnimationsDisabled() override { return animations_disabled; }
  std::unique_ptr<PopupWindow> CreateWindow(platform::ui::MessageTarget& target,
                                            const PopupWindowOptions& options) override;

  // The fake window of a popup.
  FakePopupWindow* WindowOf(platform::ui::WindowHandle handle) const;

  platform::ui::Rect work_area{0, 0, 1280, 1024};
  platform::ui::Rect screen{0, 0, 1280, 1024};
  std::optional<platform::ui::Point> cursor;
  bool animations_disabled = false;
  bool fail_windows = false;
  std::vector<FakePopupWindow*> windows;              // alive ones
  std::vector<platform::ui::Rect> shown_at;           // every place a shown window took
  std::vector<platform::ui::WindowHandle> destroyed;  // in order
};

// The popup model on the fake desktop: a manager, the test application, and
// virtual time that runs the popups' timers and posted messages.
class PopupModelFixture : public ::testing::Test {
 protected:
  // With the trusted roots of pages loaded over https.
  explicit PopupModelFixture(std::string ca_file = {});
  ~PopupModelFixture() override;

  // A message of the test page (IDR_HTM_TASKBAR_POPUP).
  static QvPopupMessageParams Message(std::int32_t type, std::wstring text = L"Hello", std::int32_t duration = 30);
  // Advances virtual time from timer to timer, running each timer's message
  // and the messages posted meanwhile.
  void Run(std::chrono::milliseconds total);
  // Runs until the condition holds (checked after every timer), at most
  // `bound` of virtual time.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(120));
  QvHtm_Popup& Popup(std::size_t index) const { return *manager.Popups().at(index); }
  FakePopupWindow& WindowOf(const QvHtm_Popup& popup) const { return *desktop->WindowOf(popup.GetHwnd()); }

  platform::os::VirtualClock clock{platform::os::VirtualClock::Mode::kManual};
  TestApp app;
  FakePopupDesktop* desktop = nullptr;  // owned by the application
  QvToasterManager manager;
};

}  // namespace Veilpath::testing
