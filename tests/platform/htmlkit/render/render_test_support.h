#pragma once

#include "platform/htmlkit/render/view.h"
#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform::htmlkit::testing {

// A document shown by a view on a cairo image surface.
struct RenderFixture : DomFixture {
  explicit RenderFixture(int width = 400, int height = 300, DocumentOrigin origin = {})
      : DomFixture(std::move(origin)), view(*document) {
    view.SetViewport(width, height);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  ~RenderFixture() { cairo_surface_destroy(surface); }
  RenderFixture(const RenderFixture&) = delete;
  RenderFixture& operator=(const RenderFixture&) = delete;

  // Paints the view (popups included) and answers the surface.
  cairo_surface_t* Paint() {
    cairo_t* cairo = cairo_create(surface);
    view.PaintWithPopups(cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    return surface;
  }

  // 0xRRGGBB of one pixel of the last painting.
  std::uint32_t Pixel(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    return row[x] & 0xFFFFFF;
  }

  // The bytes of the last painting.
  std::string Snapshot() const {
    const int stride = cairo_image_surface_get_stride(surface);
    const int height = cairo_image_surface_get_height(surface);
    return std::string(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
                       static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  }

  void SavePng(const char* path) const { cairo_surface_write_to_png(surface, path); }

  View view;
  cairo_surface_t* surface = nullptr;
};

}  // namespace platform::htmlkit::testing
