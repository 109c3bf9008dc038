/*
 * Sorts toasters into shown, dropped and kept, and holds the kept ones in a queue. ShowOrDefer
 * fills the queue, and each ShowNextDeferred, driven by the tray window's timer, takes at most one
 * from its front. Both ask IsGoodTimeForToaster, which reads its sources anew on each call.
 */
#include "client/app/toasters/kw_toaster_manager.h"

#include "client/app/toasters/signed_config.h"
#include "platform/ui/idle_time.h"

#include <utility>

KWToasterManager::KWToasterManager(ToasterPacing pacing) : pacing_(std::move(pacing)) {}

KWToasterManager::~KWToasterManager() { FreeDeferred(); }

void KWToasterManager::ShowOrDefer(const QvPopupMessageParams& params, bool show_in_full_screen) {
  // A drop is final: the toaster does not go into the queue, whether paced or not.
  if (!show_in_full_screen && pacing_.full_screen && pacing_.full_screen()) return;
  if (params.pacing == 0 || IsGoodTimeForToaster()) {
    Show(params);
    return;
  }
  // The caller keeps its own message, so the queue needs a clone that outlives this call.
  deferred_.push_back(params.CloneMessage());
}

void KWToasterManager::ShowNextDeferred() {
  if (deferred_.empty() || !IsGoodTimeForToaster()) return;
  // Taken out of the queue before it is shown, so the queue no longer holds it while Show runs.
  const std::unique_ptr<QvPopupMessageParams> next = std::move(deferred_.front());
  deferred_.pop_front();
  Show(*next);
}

void KWToasterManager::FreeDeferred() { deferred_.clear(); }

bool KWToasterManager::IsGoodTimeForToaster() {
  if (pacing_.full_screen && pacing_.full_screen()) return false;
  // A missing source counts as a bad time, so paced toasters then wait in the queue.
  if (pacing_.clock == nullptr || !pacing_.popup_interval || !pacing_.last_popup_closed) return false;
  // Milliseconds on a 64-bit clock: no wrap after 49 days of uptime.
  const std::int64_t since_closed =
      pacing_.clock->Now().count() - static_cast<std::int64_t>(pacing_.last_popup_closed());
  // Strictly longer: with an interval of 1800000 and a toaster closed at 1000000, the time is
  // still bad at 2800000 and passes this test from 2800001.
  if (since_closed <= pacing_.popup_interval()) return false;
  std::chrono::milliseconds idle{0};
  // A true result from IdleTime means it failed, and unknown idle time counts as a bad time.
  if (!pacing_.idle || pacing_.idle->IdleTime(idle)) return false;
  return idle.count() < kRecentInputMs;
}

void StartDeferredToasterTimer(platform::ui::Timers& timers, platform::ui::WindowHandle tray_window,
                               std::int64_t popup_interval) {
  if (tray_window != 0) timers.SetTimer(tray_window, kDeferredToasterTimer, DeferredToasterPeriod(popup_interval));
}
