/*
 * Shows a chart in a GTK drawing area: the constructor registers the object as a message target
 * and connects its signals, drawing hands the current look to PaintPushChart, and the destructor
 * undoes both.
 */
#include "client/ui_lib/kzr_push_chart.h"

#include <gtk/gtk.h>

namespace {

gboolean DrawPushChart(GtkWidget* widget, cairo_t* cairo, gpointer chart) {
  PaintPushChart(cairo, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                 static_cast<CKzrPushChart*>(chart)->Look());
  // TRUE stops the "draw" emission, so no later handler paints over the chart.
  return TRUE;
}

void PushChartResized(GtkWidget* widget, GdkRectangle*, gpointer) { gtk_widget_queue_draw(widget); }

}  // namespace

CKzrPushChart::CKzrPushChart(int control_id)
    : handle_(platform::ui::RegisterTarget(*this)),
      control_id_(control_id),
      widget_(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new()))) {
  g_signal_connect(widget_, "draw", G_CALLBACK(DrawPushChart), this);
  g_signal_connect(widget_, "size-allocate", G_CALLBACK(PushChartResized), this);
}

CKzrPushChart::~CKzrPushChart() {
  // The view may keep the widget a little longer; it no longer reaches this object.
  g_signal_handlers_disconnect_by_data(widget_, this);
  // Gives back the reference g_object_ref_sink took; a container still holding the widget keeps it
  // alive.
  g_object_unref(widget_);
  platform::ui::UnregisterTarget(handle_);
}
