#include "platform/htmlkit/render/images.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace platform::htmlkit {
namespace {

// Bytes fed to the decoder at a time: the header comes in the first piece.
constexpr std::size_t kChunk = 4096;

struct SizeCheck {
  bool too_large = false;
};

void OnSizePrepared(GdkPixbufLoader*, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxImagePixels) {
    check->too_large = true;
  }
}

cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != 0;
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_flush(surface);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int out_stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const guchar* in_row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    auto* out_row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * out_stride);
    for (int x = 0; x < width; ++x) {
      const guchar* p = in_row + static_cast<std::ptrdiff_t>(x) * channels;
      const std::uint32_t a = alpha ? p[3] : 255u;
      // Cairo wants premultiplied alpha.
      const std::uint32_t r = (p[0] * a + 127) / 255;
      const std::uint32_t g = (p[1] * a + 127) / 255;
      const std::uint32_t b = (p[2] * a + 127) / 255;
      out_row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

Image::Image(cairo_surface_t* surface) : surface_(surface) {}
Image::~Image() { cairo_surface_destroy(surface_); }
int Image::Width() const noexcept { return cairo_image_surface_get_width(surface_); }
int Image::Height() const noexcept { return cairo_image_surface_get_height(surface_); }

std::shared_ptr<const Image> DecodeImage(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeCheck check;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &check);
  bool ok = true;
  for (std::size_t at = 0; at < bytes.size() && ok && !check.too_large; at += kChunk) {
    const std::size_t length = std::min(kChunk, bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), length, nullptr) != 0;
  }
  ok = gdk_pixbuf_loader_close(loader, nullptr) != 0 && ok && !check.too_large;
  std::shared_ptr<const Image> image;
  if (ok) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      cairo_surface_t* surface = SurfaceFromPixbuf(pixbuf);
      if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image = std::make_shared<Image>(surface);
      } else {
        cairo_surface_destroy(surface);
      }
    }
  }
  g_object_unref(loader);
  return image;
}

std::shared_ptr<const Image> ImageCache::Get(const std::string& url, const std::string& bytes) {
  Entry& entry = entries_[url];
  const std::size_t fingerprint = std::hash<std::string_view>{}(bytes);
  if (!entry.decoded || entry.fingerprint != fingerprint) {
    entry.fingerprint = fingerprint;
    entry.decoded = true;
    entry.image = DecodeImage(bytes);
  }
  return entry.image;
}

}  // namespace platform::htmlkit
