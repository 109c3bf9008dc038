// One slide tick of a toaster against one restyle, layout and paint of the
// same toaster page: sliding moves the window and lays nothing out (goal:
// 0.1 x or less). The tick is the popup's work with the move sent to the X
// server; the window system's answer to a move (the server's configure
// event and GTK's handling of it, a round trip to the server among it) is
// given apart, with the number of repaints it caused.
// Needs a display: xvfb-run -a build/bench/toaster/toaster_bench
#include "bench/page_restyle.h"
#include "bench/timing.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_file.h"
#include "client/ui_lib/qv_toaster_manager.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/htmlkit/render/view.h"
#include "platform/ui/messages.h"

#include <cairo.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Veilpath::bench::Median;
using Veilpath::bench::MedianRestyleMs;
using Veilpath::bench::TimeMs;

constexpr int kRuns = 200;

class BenchApp final : public QvApp {
 public:
  BenchApp() : QvApp(QvAppOptions{nullptr, true, {}}) { InitHtmlEngine(); }
  QvToasterManager* GetToasterManager() override { return &manager; }
  QvToasterManager manager;
};

gboolean CountDraw(GtkWidget*, cairo_t*, gpointer count) {
  ++*static_cast<int*>(count);
  return FALSE;
}

}  // namespace

int main() {
  BenchApp app;
  QvHtm_File pool;
  std::wstring text;
  if (!pool.LoadPool() || !pool.GetFragmentText(L"veilpathtoasternotifyautodisconnected", text)) {
    std::fprintf(stderr, "toaster_bench: the program's fragment pool is missing\n");
    return 1;
  }
  app.manager.Show(
      QvPopupMessageParams(text, nullptr, 8, 0, L"", 0, L"IDR_HTM_TASKBAR_POPUP", L"", 0, nullptr, nullptr));
  QvHtm_Popup& popup = *app.manager.Popups().front();
  for (int i = 0; i < 2000 && popup.State() != kPopupShown; ++i) {
    platform::ui::RunPendingMessages();
    g_usleep(1000);
  }
  if (popup.State() != kPopupShown) {
    std::fprintf(stderr, "toaster_bench: the toaster did not slide in\n");
    return 1;
  }
  GdkDisplay* display = gdk_display_get_default();
  int draws = 0;
  g_signal_connect(popup.GetView()->Canvas(), "draw", G_CALLBACK(CountDraw), &draws);

  // A step out and a step back in, alternately: each a real tick.
  std::vector<double> ticks;
  std::vector<double> answers;
  for (int run = 0; run < kRuns; ++run) {
    ticks.push_back(TimeMs([&] {
      popup.OnPopupTimer(run % 2 == 0 ? kPopupClosing : kPopupSlidingIn);
      gdk_display_flush(display);
    }));
    answers.push_back(TimeMs([&] {
      gdk_display_sync(display);
      platform::ui::RunPendingMessages();
    }));
  }

  const auto rect = popup.WindowRect();
  const double restyle_ms =
      MedianRestyleMs(popup.GetDocument(), popup.GetView()->GetView(), {0, 0, rect.width, rect.height}, kRuns);

  const double tick_ms = Median(ticks);
  const double answer_ms = Median(answers);
  const double ratio = tick_ms / restyle_ms;
  std::printf(
      "one slide tick of a toaster: %.4f ms = %.4f x one restyle+layout+paint of its page (%.3f ms); "
      "goal 0.1 x: %s\n",
      tick_ms, ratio, restyle_ms, ratio <= 0.1 ? "met" : "missed");
  std::printf("the window system's answer to each move: %.3f ms = %.3f x; repaints in %d moves: %d\n", answer_ms,
              answer_ms / restyle_ms, kRuns, draws);
  return 0;
}
