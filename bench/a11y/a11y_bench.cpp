// What a screen reader's first look at a window costs the program: building
// the accessible objects of a page of the main window's size (a caption, a
// list of 40 locations, buttons, fields, a progress bar) plus one walk over
// the whole tree through ATK (name, role, states, children, key binding and
// value of every object: what GTK's AT-SPI bridge asks of each object for a
// reader's walk, without the bus), against one restyle, layout and paint of
// the same page (goal: 3 x or less).
// Needs a display: xvfb-run -a build/bench/a11y/a11y_bench
#include "bench/page_restyle.h"
#include "bench/timing.h"
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_dialog.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/htmlkit/render/view.h"
#include "platform/ui/messages.h"

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Veilpath::bench::Median;
using Veilpath::bench::MedianRestyleMs;
using Veilpath::bench::TimeMs;

constexpr int kRuns = 60;
constexpr int kLocations = 40;

class BenchApp final : public QvApp {
 public:
  BenchApp() : QvApp(QvAppOptions{nullptr, true, {}}) { InitHtmlEngine(); }
  std::uint32_t DetectScreenReader() override { return 1; }
};

std::string MainWindowSizedPage() {
  std::string page =
      "<html><head><style>html { behavior: accesskeys } body { width: 520px; margin: 0 }"
      " td, th { padding: 2px 6px }</style></head><body>"
      "<div id=caption><span id=title IDS=1>Veilpath</span><button id=minimize qv_command=minimize>_</button>"
      "<button id=close qv_command=close>x</button></div>"
      "<div role=toolbar><button qv_command='app:connect' IDS=136>c</button>"
      "<button qv_command='app:disconnect' IDS=137>d</button><input id=search value=''></div>"
      "<div class=list><table><tr><th>Location</th><th>Load</th><th>Ping</th></tr>";
  for (int i = 0; i < kLocations; ++i) {
    const std::string n = std::to_string(i);
    page += "<tr role=option><td><span class=txt>Location " + n + "</span></td><td><progress value=" + n +
            ".5></progress></td><td><input type=checkbox id=fav" + n + "></td></tr>";
  }
  page +=
      "</table></div><div role=statusbar><span class=txt>Connected</span>"
      "<progress id=progress value=42.7></progress></div>"
      "<a href='https://example.com/help'>Help</a></body></html>";
  return page;
}

int Walk(AtkObject* object) {
  int seen = 1;
  atk_object_get_name(object);
  atk_object_get_role(object);
  g_object_unref(atk_object_ref_state_set(object));
  if (ATK_IS_ACTION(object)) atk_action_get_keybinding(ATK_ACTION(object), 0);
  if (ATK_IS_VALUE(object)) {
    gdouble value = 0;
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(object), &value, &text);
    g_free(text);
  }
  const gint count = atk_object_get_n_accessible_children(object);
  for (gint i = 0; i < count; ++i) {
    if (AtkObject* child = atk_object_ref_accessible_child(object, i)) {
      seen += Walk(child);
      g_object_unref(child);
    }
  }
  return seen;
}

}  // namespace

int main() {
  BenchApp app;
  QvHtm_Dialog dialog(kDialogFrameless, nullptr);
  const std::string page = MainWindowSizedPage();
  dialog.inline_html = page;
  if (!dialog.CreateModeless(L"", kDialogFrameless)) {
    std::fprintf(stderr, "a11y_bench: the window could not be made\n");
    return 1;
  }
  for (int i = 0; i < 200 && dialog.GetView()->GetView().ViewportWidth() == 0; ++i) {
    platform::ui::RunPendingMessages();
    g_usleep(1000);
  }

  std::vector<double> builds;
  int objects = 0;
  for (int run = 0; run < kRuns; ++run) {
    dialog.LoadHtml(page);  // a fresh page: no objects yet
    dialog.accessibility_initialised = false;
    builds.push_back(TimeMs([&] {
      auto* root =
          reinterpret_cast<AtkObject*>(HtmlWindowGetObject(dialog, 0, OBJID_CLIENT, dialog.accessibility_initialised));
      objects = root != nullptr ? Walk(root) : 0;
    }));
  }

  platform::htmlkit::View& view = dialog.GetView()->GetView();
  const double restyle_ms =
      MedianRestyleMs(dialog.GetDocument(), view, {0, 0, view.ViewportWidth(), view.ViewportHeight()}, kRuns);

  const double build_ms = Median(builds);
  const double ratio = build_ms / restyle_ms;
  std::printf(
      "accessible objects of a main-window-sized page built and walked once (%d objects): %.3f ms = %.2f x one "
      "restyle+layout+paint of the page (%.3f ms); goal 3 x: %s\n",
      objects, build_ms, ratio, restyle_ms, ratio <= 3.0 ? "met" : "missed");
  return 0;
}
