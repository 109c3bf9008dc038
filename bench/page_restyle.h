#pragma once

#include "bench/timing.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/render/view.h"

#include <cairo.h>

namespace Veilpath::bench {

// The median of `runs` restyles, layouts and paints of a page in `area` of its
// view: the body's style modifier alternates, so each run restyles. The first
// paint, which sets up fonts and pictures, is not counted.
inline double MedianRestyleMs(platform::htmlkit::Document& document, platform::htmlkit::View& view,
                              const platform::htmlkit::Rect& area, int runs) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height);
  cairo_t* cairo = cairo_create(surface);
  view.Paint(cairo, area);
  const double median = MedianMs(runs, [&](int run) {
    document.Body().SetAttribute("style_modifier", run % 2 == 0 ? "alert" : "info");
    view.Paint(cairo, area);
  });
  cairo_destroy(cairo);
  cairo_surface_destroy(surface);
  return median;
}

}  // namespace Veilpath::bench
