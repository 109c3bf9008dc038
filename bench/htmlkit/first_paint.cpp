/*
 * Opens a GTK window, with the main-window page or with a bare drawing area, and ends the process
 * from the handler of its first draw. The exit code tells the outcome: 0 painted, 2 no display, 1
 * when the main loop ended without a paint.
 */
#include "bench/htmlkit/first_paint.h"

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/clock.h"
#include "tests/fixtures/htmlkit/main_window_page.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace htmlkit_bench {
namespace {

gboolean Painted(GtkWidget*, cairo_t*, gpointer) {
  std::puts("painted");
  // _Exit does not flush stdio, and output to a pipe is buffered, so without this the line would
  // be lost.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int RunFirstPaint(bool empty) {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 560);
  // Declared outside the branch so that they live through gtk_main, and in this order so that the
  // view is destroyed before its document.
  std::shared_ptr<platform::htmlkit::Kit> kit;
  std::unique_ptr<platform::htmlkit::Document> document;
  std::unique_ptr<platform::htmlkit::HtmlView> view;
  if (empty) {
    gtk_container_add(GTK_CONTAINER(window), gtk_drawing_area_new());
  } else {
    kit = std::make_shared<platform::htmlkit::Kit>(platform::os::RealClock::Instance());
    document = std::make_unique<platform::htmlkit::Document>(kit, platform::htmlkit::DocumentOrigin{});
    document->LoadHtml(Veilpath::testing::MainWindowPage());
    view = std::make_unique<platform::htmlkit::HtmlView>(*document);
    gtk_container_add(GTK_CONTAINER(window), view->Widget());
  }
  // After the window's own drawing, which draws its children first.
  g_signal_connect_after(window, "draw", G_CALLBACK(Painted), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}

}  // namespace htmlkit_bench
