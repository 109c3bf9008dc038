#pragma once

#include "client/ui_lib/qv_htm_dialog.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "tests/fixtures/gui_input/gui_input.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

namespace Veilpath::testing {

// A user's click in the middle of an element of a window's page (a dialog's,
// a toaster's), through the X server.
inline void ClickElement(QvHtm_Base& host, const platform::htmlkit::Element& element) {
  const auto box = element && host.GetView() != nullptr ? host.GetView()->GetView().Box(element) : std::nullopt;
  ASSERT_TRUE(box && box->width > 0) << "the element is not shown";
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(host.GetView()->Canvas()), &x, &y);
  ClickAt(x + box->x + box->width / 2, y + box->y + box->height / 2);
}

}  // namespace Veilpath::testing
