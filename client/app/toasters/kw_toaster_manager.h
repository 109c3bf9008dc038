#pragma once

#include "client/ui_lib/qv_toaster_manager.h"
#include "platform/os/clock.h"
#include "platform/ui/timers.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace platform::ui {
class IdleTimeSource;
}

// What decides whether a paced toaster may show now.
struct ToasterPacing {
  platform::os::Clock* clock = nullptr;
  // A full-screen window is in front (FindFullScreenWindow).
  std::function<bool()> full_screen;
  // ReadPopupInterval, in ms.
  std::function<std::int64_t()> popup_interval;
  // The user's idle time; none: the time is never good.
  std::shared_ptr<platform::ui::IdleTimeSource> idle;
  // The application's last-popup-closed time on the clock, in ms.
  std::function<std::uint64_t()> last_popup_closed;
};

// The user was active within this time.
inline constexpr std::int64_t kRecentInputMs = 180000;
// The tray window's timer whose message shows the next deferred toaster.
inline constexpr std::uintptr_t kDeferredToasterTimer = 10007;

// The client's toaster manager: the UI library's, plus the toasters held
// back until the user is there and the last one is long enough ago. GTK
// thread only.
class KWToasterManager : public QvToasterManager {
 public:
  explicit KWToasterManager(ToasterPacing pacing);
  ~KWToasterManager() override;

  // Dropped in front of a full-screen window (unless asked to show there);
  // shown when not paced or when the time is good; else kept for later.
  void ShowOrDefer(const QvPopupMessageParams& params, bool show_in_full_screen);
  // The oldest kept toaster, when the time is good.
  void ShowNextDeferred();
  void FreeDeferred();
  // No full-screen window, the last toaster closed longer than the interval
  // ago, and the user active within the last 3 minutes.
  bool IsGoodTimeForToaster();

  std::size_t DeferredCount() const noexcept { return deferred_.size(); }
  const QvPopupMessageParams* Deferred(std::size_t index) const { return deferred_.at(index).get(); }

 private:
  ToasterPacing pacing_;
  std::deque<std::unique_ptr<QvPopupMessageParams>> deferred_;
};

// StartDeferredToasterTimer: the tray window's timer, a quarter of the popup
// interval apart (DeferredToasterPeriod); its WM_TIMER (kDeferredToasterTimer)
// calls ShowNextDeferred.
void StartDeferredToasterTimer(platform::ui::Timers& timers, platform::ui::WindowHandle tray_window,
                               std::int64_t popup_interval);
