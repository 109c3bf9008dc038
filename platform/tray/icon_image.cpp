/*
 * Decodes a PNG with GdkPixbuf into tightly packed ARGB bytes, or returns nothing if any step
 * fails.
 */
#include "platform/tray/icon_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace platform::tray {
namespace {

// Bounds each side, so the pixel buffer is at most 1024 * 1024 * 4 bytes, or 4 MiB.
constexpr int kMaxSide = 1024;

struct LoaderUnref {
  void operator()(GdkPixbufLoader* loader) const noexcept { g_object_unref(loader); }
};

}  // namespace

std::optional<IconImage> IconFromPng(std::span<const std::uint8_t> png) {
  const std::unique_ptr<GdkPixbufLoader, LoaderUnref> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return std::nullopt;
  // Closed in every case: a loader must be closed before it goes.
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) != 0;
  // The close comes first in the condition so that a failed write cannot skip it. It also fails
  // for a truncated image.
  if (gdk_pixbuf_loader_close(loader.get(), nullptr) == 0 || !written) return std::nullopt;
  // The pixbuf belongs to the loader and is not unreferenced here.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return std::nullopt;
  IconImage icon;
  icon.width = gdk_pixbuf_get_width(pixbuf);
  icon.height = gdk_pixbuf_get_height(pixbuf);
  if (icon.width <= 0 || icon.height <= 0 || icon.width > kMaxSide || icon.height > kMaxSide) return std::nullopt;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != 0;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  icon.argb.reserve(static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4);
  for (int y = 0; y < icon.height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < icon.width; ++x) {
      // A pixel takes 3 bytes without alpha and 4 with it, so the step follows the channel count.
      const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      // An image without alpha becomes fully opaque; pixel[3] would be the next pixel's red.
      icon.argb.push_back(alpha ? pixel[3] : 0xFF);
      icon.argb.push_back(pixel[0]);
      icon.argb.push_back(pixel[1]);
      icon.argb.push_back(pixel[2]);
    }
  }
  return icon;
}

}  // namespace platform::tray
