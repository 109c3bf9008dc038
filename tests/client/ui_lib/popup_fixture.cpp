/*
 * Lets popup tests run without a display or real waiting. The fixture gives the application a fake
 * desktop whose windows only record what is done to them, and each window enters itself in the
 * desktop's list so that a test can find it by handle. RunUntil alternates between moving the
 * manual clock to the next timer, firing it and running the posted messages, until the condition
 * holds or the time is up.
 */
#include "tests/client/ui_lib/popup_fixture.h"

#include <algorithm>
#include <utility>

namespace Veilpath::testing {

namespace message = platform::ui::message;

FakePopupWindow::FakePopupWindow(platform::ui::MessageTarget& target, const PopupWindowOptions& window_options,
                                 FakePopupDesktop& desktop)
    : options(window_options), handle_(platform::ui::RegisterTarget(target)), desktop_(desktop) {
  desktop_.windows.push_back(this);
}

FakePopupWindow::~FakePopupWindow() {
  // Destroy() leaves the handle at zero, so the target is unregistered once, whichever way the
  // window ends.
  if (handle_ != 0) platform::ui::UnregisterTarget(handle_);
  std::erase(desktop_.windows, this);
}

void FakePopupWindow::Move(const platform::ui::Rect& rect) {
  rect_ = rect;
  // Moves of a hidden window are left out, so the list holds only places where it could be seen.
  if (shown) desktop_.shown_at.push_back(rect_);
}

void FakePopupWindow::Show() {
  shown = true;
  desktop_.shown_at.push_back(rect_);
}

void FakePopupWindow::StackBelow(const PopupWindow& other) { stacked_below.push_back(other.Handle()); }

void FakePopupWindow::Destroy() {
  if (handle_ == 0) return;
  // Cleared before the message goes out, so a handler that calls Destroy() again returns at once.
  const platform::ui::WindowHandle handle = std::exchange(handle_, 0);
  desktop_.destroyed.push_back(handle);
  // Sent while the target is still registered, or the popup would not receive it.
  platform::ui::SendMessage(handle, message::kDestroy, 0, 0);
  platform::ui::UnregisterTarget(handle);
}

std::unique_ptr<PopupWindow> FakePopupDesktop::CreateWindow(platform::ui::MessageTarget& target,
                                                            const PopupWindowOptions& options) {
  if (fail_windows) return nullptr;
  return std::make_unique<FakePopupWindow>(target, options, *this);
}

FakePopupWindow* FakePopupDesktop::WindowOf(platform::ui::WindowHandle handle) const {
  const auto found =
      std::find_if(windows.begin(), windows.end(), [&](const FakePopupWindow* w) { return w->Handle() == handle; });
  return found != windows.end() ? *found : nullptr;
}

PopupModelFixture::PopupModelFixture(std::string ca_file) : app(clock, std::move(ca_file)) {
  auto fake = std::make_unique<FakePopupDesktop>(clock);
  // Taken before ownership passes to the application.
  desktop = fake.get();
  app.SetPopupDesktop(std::move(fake));
  app.toaster_manager = &manager;
}

PopupModelFixture::~PopupModelFixture() = default;

QvPopupMessageParams PopupModelFixture::Message(std::int32_t type, std::wstring text, std::int32_t duration) {
  return QvPopupMessageParams(std::move(text), nullptr, type, 0, L"", duration, L"IDR_HTM_TASKBAR_POPUP", L"", 0,
                              nullptr, nullptr);
}

void PopupModelFixture::Run(std::chrono::milliseconds total) {
  RunUntil([] { return false; }, total);
}

bool PopupModelFixture::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = clock.Now() + bound;
  platform::ui::RunPendingMessages();
  while (!done()) {
    // Asked anew each round, because the messages just run may have started or stopped timers.
    const auto next = desktop->GetTimers().NextDue();
    if (!next || *next > end) {
      // Uses up the rest of the bound: Run(40 ms) with a timer every 13 ms stops at 13, 26 and 39,
      // then ends at 40.
      clock.Advance(end - clock.Now());
      return false;
    }
    if (*next > clock.Now()) clock.Advance(*next - clock.Now());
    desktop->GetTimers().FireDue();
    platform::ui::RunPendingMessages();
  }
  return true;
}

}  // namespace Veilpath::testing
