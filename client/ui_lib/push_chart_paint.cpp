/*
 * Paints a chart in two stages. The background and the centred caption are first drawn on an
 * in-memory picture enlarged by the look's scale, then that picture is shrunk onto the target,
 * which smooths the text. Cairo and Pango objects are held by unique_ptr with the release types
 * below, so early returns free them too.
 */
#include "client/ui_lib/push_chart_paint.h"

#include "platform/os/utf8.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>

namespace {

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoRelease {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
struct LayoutRelease {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontRelease {
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

void SetColour(cairo_t* cairo, std::uint32_t colour) {
  // The low byte is red: 0x0080FF gives red 1.0, green 128 / 255 and blue 0.
  cairo_set_source_rgb(cairo, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

}  // namespace

void PaintPushChart(cairo_t* target, int width, int height, const PushChartLook& look) {
  // A scale below 1 counts as 1, which keeps the picture size positive and the divisions below
  // away from zero.
  const int scale = look.scale < 1 ? 1 : look.scale;
  if (target == nullptr || width <= 0 || height <= 0) return;
  const std::unique_ptr<cairo_surface_t, SurfaceRelease> picture(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, scale * width, scale * height));
  // Cairo reports a failed creation through the status of the surface it returns, not through a
  // null pointer; the target is then left untouched.
  if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return;
  const std::unique_ptr<cairo_t, CairoRelease> memory(cairo_create(picture.get()));
  SetColour(memory.get(), look.background);
  cairo_paint(memory.get());

  if (!look.caption.empty()) {
    const std::unique_ptr<PangoLayout, LayoutRelease> layout(pango_cairo_create_layout(memory.get()));
    if (!look.font.empty()) {
      const std::unique_ptr<PangoFontDescription, FontRelease> font(
          pango_font_description_from_string(look.font.c_str()));
      pango_layout_set_font_description(layout.get(), font.get());
    }
    const std::string caption = platform::os::Utf8FromWide(look.caption);
    pango_layout_set_text(layout.get(), caption.c_str(), static_cast<int>(caption.size()));
    int cx = 0;
    int cy = 0;
    pango_layout_get_pixel_size(layout.get(), &cx, &cy);
    // Integer arithmetic, so the caption lands where it did on the original panel.
    const int x = scale * ((width - cx / scale) / 2);
    // The text size is in picture pixels, so it is divided by the scale, centred in chart pixels
    // and scaled up again. Height 100, cy 40 and scale 2 give 2 * ((100 - 20 - 2) / 2) = 78; the 2
    // taken off lifts the caption by one chart pixel.
    const int y = scale * ((height - cy / scale - 2) / 2);
    SetColour(memory.get(), look.caption_colour);
    cairo_move_to(memory.get(), x, y);
    pango_cairo_show_layout(memory.get(), layout.get());
  }
  cairo_surface_flush(picture.get());

  cairo_save(target);
  cairo_rectangle(target, 0, 0, width, height);
  cairo_clip(target);
  // Must come before the source is set: cairo ties a source to the matrix in force at that moment,
  // so scaling afterwards would not shrink the picture.
  if (scale > 1) cairo_scale(target, 1.0 / scale, 1.0 / scale);
  cairo_set_source_surface(target, picture.get(), 0, 0);
  // The filter belongs to the pattern that setting the source has just created, so it has to be
  // set after that call.
  cairo_pattern_set_filter(cairo_get_source(target), scale > 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_paint(target);
  cairo_restore(target);
}
