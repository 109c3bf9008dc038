/*
 * Paints a chart into an in-memory cairo surface and judges it by its pixels. PaintedChart fills
 * the surface red, lets PaintPushChart draw over it and hands back the flushed surface. InkOf then
 * scans an area of it for pixels that are neither red nor white, which leaves the caption. Red
 * that is still there shows where the painter did not draw, so a surface larger than the chart
 * exposes painting beyond its edges.
 */
#include "client/ui_lib/push_chart_paint.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct ChartSurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using ChartSurface = std::unique_ptr<cairo_surface_t, ChartSurfaceRelease>;

constexpr std::uint32_t kChartRed = 0xFF0000;  // cairo's 0xRRGGBB

// A surface filled red, painted on at its origin.
ChartSurface PaintedChart(int surface_width, int surface_height, int width, int height, const PushChartLook& look) {
  ChartSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, surface_width, surface_height));
  cairo_t* cairo = cairo_create(surface.get());
  cairo_set_source_rgb(cairo, 1, 0, 0);
  cairo_paint(cairo);
  PaintPushChart(cairo, width, height, look);
  cairo_destroy(cairo);
  // ChartPixel reads the surface memory directly, and cairo requires a flush before such access.
  cairo_surface_flush(surface.get());
  // With this variable set to a folder, each painted chart is also written there; size and scale
  // in the name keep the charts of the two scales apart.
  if (const char* folder = std::getenv("VEILPATH_PUSH_CHART_PNG")) {
    cairo_surface_write_to_png(surface.get(), (std::string(folder) + "/push_chart_" + std::to_string(width) + "x" +
                                               std::to_string(height) + "_" + std::to_string(look.scale) + ".png")
                                                  .c_str());
  }
  return surface;
}

std::uint32_t ChartPixel(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t pixel = 0;
  std::memcpy(&pixel, row + 4 * x, sizeof pixel);
  // The top byte of an RGB24 pixel is unused, so it is cleared to let the result compare equal to
  // a plain 0xRRGGBB.
  return pixel & 0xFFFFFF;
}

// The box of pixels that are neither white nor red.
struct InkBox {
  // Without ink right stays -1, which the tests use as the sign of an empty box. The large left
  // and top give way to the first ink pixel found.
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  std::uint32_t darkest = 0xFFFFFF;
};
InkBox InkOf(cairo_surface_t* surface, int width, int height) {
  InkBox box;
  int darkest_sum = 3 * 255;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = ChartPixel(surface, x, y);
      if (pixel == 0xFFFFFF || pixel == kChartRed) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
      // The red part needs no mask, as ChartPixel has already cleared the byte above it.
      const int sum = static_cast<int>((pixel >> 16) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
      if (sum < darkest_sum) {
        darkest_sum = sum;
        box.darkest = pixel;
      }
    }
  }
  return box;
}

TEST(PushChart, CaptionIsCentredOnTheWhiteBackgroundAtEveryScale) {
  for (const int scale : {1, 2}) {
    PushChartLook look;
    look.caption = L"Veilpath chart";
    look.caption_colour = ColourRgb(49, 58, 66);
    look.scale = scale;
    const ChartSurface surface = PaintedChart(320, 120, 300, 100, look);
    const InkBox ink = InkOf(surface.get(), 300, 100);
    ASSERT_GE(ink.right, 0) << "scale " << scale;
    // Left and right are both inside the ink, hence the + 1: ink from 100 to 199 has its centre at
    // (100 + 199 + 1) / 2 = 150.
    EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, 150.0, 1.5) << "scale " << scale;
    EXPECT_NEAR((ink.top + ink.bottom + 1) / 2.0, 50.0, 4.0) << "scale " << scale;
    // cairo's 0xRRGGBB of RGB(49,58,66); smoothing lightens the scaled-down text.
    if (scale == 1) {
      EXPECT_EQ(ink.darkest, 0x31'3A'42u);
    } else {
      EXPECT_LE(ink.darkest & 0xFF, 0x80u);
      EXPECT_LE(ink.darkest >> 16, 0x80u);
    }
    EXPECT_EQ(ChartPixel(surface.get(), 2, 2), 0xFFFFFFu);
    // The chart covers x 0 to 299 and y 0 to 99, so this is its last pixel; x = 300 and y = 100
    // below are the first ones outside.
    EXPECT_EQ(ChartPixel(surface.get(), 299, 99), 0xFFFFFFu);
    EXPECT_EQ(ChartPixel(surface.get(), 300, 50), kChartRed) << "nothing outside the chart";
    EXPECT_EQ(ChartPixel(surface.get(), 150, 100), kChartRed);
  }
}

TEST(PushChart, ChartWithoutAreaPaintsNothing) {
  PushChartLook look;
  look.caption = L"x";
  const struct { int width, height; } cases[] = {{0, 0}, {0, 10}, {10, 0}, {-5, 10}};
  for (const auto& c : cases) {
    const ChartSurface surface = PaintedChart(16, 16, c.width, c.height, look);
    EXPECT_EQ(InkOf(surface.get(), 16, 16).right, -1) << c.width << "x" << c.height;
    EXPECT_EQ(ChartPixel(surface.get(), 0, 0), kChartRed) << c.width << "x" << c.height;
  }
  // Nothing is asserted here: the check is that a call without a cairo context returns.
  PaintPushChart(nullptr, 10, 10, look);
}

}  // namespace
