#pragma once

#include <functional>

typedef struct _AtkObject AtkObject;
typedef struct _GtkWidget GtkWidget;

namespace platform::htmlkit {

// What a view's canvas answers when an accessibility client asks for its
// accessible: the program's object for the page, or null for GTK's own.
using AccessibleProvider = std::function<AtkObject*()>;

// A drawing area whose accessible comes from its provider (asked at each request).
GtkWidget* NewAccessibleCanvas();
// The provider must outlive the canvas or be cleared (null) first.
void SetCanvasAccessibleProvider(GtkWidget* canvas, const AccessibleProvider* provider);

}  // namespace platform::htmlkit
