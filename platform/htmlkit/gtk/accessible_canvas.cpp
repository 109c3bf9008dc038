/*
 * Defines a GTK drawing area whose accessible object can come from a callback attached to the
 * widget. GTK asks through the overridden get_accessible; with no provider, an empty one or a null
 * result, the parent class answers.
 */
#include "platform/htmlkit/gtk/accessible_canvas.h"

#include <gtk/gtk.h>

namespace platform::htmlkit {

namespace {

constexpr char kProviderKey[] = "htmlkit-accessible-provider";
gpointer canvas_parent_class = nullptr;

AtkObject* CanvasGetAccessible(GtkWidget* widget) {
  const auto* provider = static_cast<const AccessibleProvider*>(g_object_get_data(G_OBJECT(widget), kProviderKey));
  if (provider != nullptr && *provider) {
    if (AtkObject* object = (*provider)()) {
      // Placed where GTK's own would be: under the widget's parent.
      if (GtkWidget* parent = gtk_widget_get_parent(widget);
          parent != nullptr && atk_object_get_parent(object) == nullptr) {
        atk_object_set_parent(object, gtk_widget_get_accessible(parent));
      }
      return object;
    }
  }
  return GTK_WIDGET_CLASS(canvas_parent_class)->get_accessible(widget);
}

void CanvasClassInit(gpointer klass, gpointer) {
  // Saved here because the fallback in CanvasGetAccessible calls through it.
  canvas_parent_class = g_type_class_peek_parent(klass);
  GTK_WIDGET_CLASS(klass)->get_accessible = CanvasGetAccessible;
}

GType CanvasType() {
  // A type name can be registered only once per process; the static ensures that.
  static const GType type =
      g_type_register_static_simple(GTK_TYPE_DRAWING_AREA, "HtmlKitCanvas", sizeof(GtkDrawingAreaClass),
                                    CanvasClassInit, sizeof(GtkDrawingArea), nullptr, GTypeFlags{});
  return type;
}

}  // namespace

GtkWidget* NewAccessibleCanvas() { return GTK_WIDGET(g_object_new(CanvasType(), nullptr)); }

// Only the pointer is stored, so the provider must outlive the canvas or be replaced by null
// first.
void SetCanvasAccessibleProvider(GtkWidget* canvas, const AccessibleProvider* provider) {
  g_object_set_data(G_OBJECT(canvas), kProviderKey, const_cast<AccessibleProvider*>(provider));
}

}  // namespace platform::htmlkit
