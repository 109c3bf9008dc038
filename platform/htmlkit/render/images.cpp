/*
 * Turns picture bytes into cairo images within given limits and caches them by URL. DecodeImage
 * sniffs the format and refuses what it can before decoding, then gives GIFs to DecodeGif and the
 * rest to Decode, which feeds a gdk-pixbuf loader piece by piece. The loader calls OnSizePrepared,
 * which settles the size or leaves a refusal in the SizeCheck that Decode reads. ImageCache::Get
 * decodes new or changed bytes; AtSize works on the entry Get left, so for a URL that Get hasn't
 * seen it returns null.
 */
#include "platform/htmlkit/render/images.h"

#include "platform/htmlkit/render/gif_picture.h"
#include "platform/htmlkit/render/picture_shape.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace platform::htmlkit {
namespace {

// Bytes fed to the decoder at a time: the header comes in the first piece.
constexpr std::size_t kChunk = 4096;

// The formats the web's pages use. Each of their decoders reads the size in
// the header and asks before it allocates; the SVG decoder can abort the
// process on a crafted filter and takes seconds on others, so a page from the
// network gets none of the rest.
bool IsWebRasterFormat(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames = {"png", "jpeg", "gif", "bmp", "ico"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// Carries the limits and the wanted size to OnSizePrepared and its verdict back. It lives on
// Decode's stack, and the loader is closed before Decode returns. A wanted size of 0 means the
// picture's own size.
struct SizeCheck {
  PictureLimits limits;
  int want_width = 0;
  int want_height = 0;
  PictureRefusal refusal = PictureRefusal::kNone;
  bool scalable = false;
};

// The decoder's size question: refused (0 x 0, which every decoder takes as
// "allocate nothing") or answered with a size within the limits.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto& check = *static_cast<SizeCheck*>(data);
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  gchar* name = format != nullptr ? gdk_pixbuf_format_get_name(format) : nullptr;
  check.scalable = format != nullptr && gdk_pixbuf_format_is_scalable(format);
  double w = width;
  double h = height;
  // The wanted size is for scalable pictures; a raster picture keeps the size in its header.
  if (check.scalable && check.want_width > 0 && check.want_height > 0) {
    w = check.want_width;
    h = check.want_height;
  }
  if (name == nullptr || width <= 0 || height <= 0) {
    check.refusal = PictureRefusal::kNotAPicture;
  } else if (!check.limits.any_format && !IsWebRasterFormat(name)) {
    check.refusal = PictureRefusal::kFormat;
  } else if (!PictureFits(w, h, check.limits)) {
    // A scalable picture that is too large is shrunk rather than refused. Both sides take the same
    // factor, so the pixels shrink by its square, hence the root. With max_side 1000 and bytes to
    // spare, 4000 x 2000 gets the factor 0.25 and becomes 1000 x 500.
    if (check.scalable) {
      const double pixels = static_cast<double>(check.limits.max_bytes / kImageBytesPerPixel);
      const double factor =
          std::min({check.limits.max_side / w, check.limits.max_side / h, std::sqrt(pixels / (w * h))});
      // Rounding down keeps the size within the limits; the floor of 1 keeps a very thin picture
      // from losing a side. That floor can push the size over the limits again, so it is checked
      // once more below.
      w = std::max(1.0, std::floor(w * factor));
      h = std::max(1.0, std::floor(h * factor));
    }
    if (!PictureFits(w, h, check.limits)) check.refusal = PictureRefusal::kTooLarge;
  }
  // Judged on the size after any shrinking, as that is what will be decoded.
  if (check.refusal == PictureRefusal::kNone && w * h > static_cast<double>(check.limits.max_work)) {
    check.refusal = PictureRefusal::kTooCostly;
  }
  g_free(name);
  if (check.refusal != PictureRefusal::kNone) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  } else if (w != width || h != height) {
    gdk_pixbuf_loader_set_size(loader, static_cast<int>(w), static_cast<int>(h));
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
  // The failed surface goes back to the caller, who checks its status and destroys it.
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
      // Adding 127 rounds to the nearest value: 100 at alpha 130 is 50.98 and gives 51, where
      // plain division gives 50. The result can't exceed the alpha, as premultiplied colours
      // require.
      const std::uint32_t g = (p[1] * a + 127) / 255;
      const std::uint32_t b = (p[2] * a + 127) / 255;
      out_row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Feeds the picture to its format's decoder (any decoder gdk-pixbuf finds for
// an unknown format) and takes what it made within the limits.
std::shared_ptr<const Image> Decode(const PictureShape& shape, PictureFormat format, const PictureLimits& limits,
                                    int width, int height, PictureRefusal& refusal) {
  const char* type = PictureFormatLoader(format);
  GdkPixbufLoader* loader = type != nullptr ? gdk_pixbuf_loader_new_with_type(type, nullptr) : gdk_pixbuf_loader_new();
  if (loader == nullptr) {
    refusal = PictureRefusal::kNotAPicture;
    return nullptr;
  }
  SizeCheck check{limits, width, height};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &check);
  bool ok = true;
  // Head and tail are two stretches of one stream, written one after the other.
  for (const std::string_view part : {shape.head, shape.tail}) {
    for (std::size_t at = 0; at < part.size() && ok && check.refusal == PictureRefusal::kNone; at += kChunk) {
      const std::size_t length = std::min(kChunk, part.size() - at);
      ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(part.data() + at), length, nullptr) != 0;
    }
  }
  // Close comes first in the condition so that it runs even after a failed write; a loader must be
  // closed before its last reference goes. It can still decode bytes the loader held back, so the
  // refusal is read after it.
  ok = gdk_pixbuf_loader_close(loader, nullptr) != 0 && ok && check.refusal == PictureRefusal::kNone;
  // Borrowed from the loader, so the pixels are copied to a surface before the loader is released.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // A decoder that never asked: what it made counts all the same.
  if (pixbuf != nullptr && !PictureFits(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), limits)) {
    check.refusal = PictureRefusal::kTooLarge;
    pixbuf = nullptr;
  }
  std::shared_ptr<const Image> image;
  if (pixbuf != nullptr) {
    cairo_surface_t* surface = SurfaceFromPixbuf(pixbuf);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      image = std::make_shared<Image>(surface, check.scalable);
    } else {
      cairo_surface_destroy(surface);
    }
  }
  g_object_unref(loader);
  // A refusal already found stands; no image and no reason means the bytes were not a picture.
  refusal = image || check.refusal != PictureRefusal::kNone ? check.refusal : PictureRefusal::kNotAPicture;
  return image;
}

}  // namespace

bool PictureFits(double width, double height, const PictureLimits& limits) {
  // Computed in doubles, so large sides can't overflow the product.
  return width >= 1 && height >= 1 && width <= limits.max_side && height <= limits.max_side &&
         width * height * kImageBytesPerPixel <= static_cast<double>(limits.max_bytes);
}

// Takes over the caller's reference to the surface; the destructor gives it up.
Image::Image(cairo_surface_t* surface, bool scalable) : surface_(surface), scalable_(scalable) {}
Image::~Image() { cairo_surface_destroy(surface_); }
int Image::Width() const noexcept { return cairo_image_surface_get_width(surface_); }
int Image::Height() const noexcept { return cairo_image_surface_get_height(surface_); }
// Counts whole rows with their padding, as they lie in memory.
std::size_t Image::Bytes() const noexcept {
  return static_cast<std::size_t>(cairo_image_surface_get_stride(surface_)) * static_cast<std::size_t>(Height());
}

std::shared_ptr<const Image> DecodeImage(std::string_view bytes, const PictureLimits& limits, int width, int height,
                                         PictureCost* cost) {
  PictureCost spent;
  const PictureFormat format = SniffPictureFormat(bytes);
  const PictureShape shape = ShapePicture(format, bytes, limits.max_work);
  if (bytes.empty()) {
    spent.refusal = PictureRefusal::kNotAPicture;
  } else if (format == PictureFormat::kOther && !limits.any_format) {
    // Refused unread: no decoder of another format sees the network's bytes.
    spent.refusal = PictureRefusal::kFormat;
  } else if (shape.too_costly) {
    spent.refusal = PictureRefusal::kTooCostly;
  }
  std::shared_ptr<const Image> image;
  if (spent.refusal == PictureRefusal::kNone && format == PictureFormat::kGif) {
    image = DecodeGif(bytes, limits, spent);
  } else if (spent.refusal == PictureRefusal::kNone) {
    image = Decode(shape, format, limits, width, height, spent.refusal);
    spent.cut = image != nullptr && shape.cut;
    // The scans were decoded whether or not a picture came of them.
    spent.work = shape.work;
    // With no work counted from the shape, the charge is the picture's own pixels: 200 x 100 costs
    // 20000.
    if (image && spent.work == 0) {
      spent.work = static_cast<std::uint64_t>(image->Width()) * static_cast<std::uint64_t>(image->Height());
    }
  }
  if (cost != nullptr) *cost = spent;
  return image;
}

PictureLimits ImageCache::Limits() const { return budget_.limits ? budget_.limits() : PictureLimits{}; }

std::shared_ptr<const Image> ImageCache::Get(const std::string& url, const std::string& bytes) {
  Entry& entry = entries_[url];
  const std::size_t fingerprint = std::hash<std::string_view>{}(bytes);
  if (!entry.decoded || entry.fingerprint != fingerprint) {
    // Starting afresh also drops the rendition and the bytes kept from the old picture.
    entry = Entry{};
    entry.fingerprint = fingerprint;
    // Set even if decoding fails, so the same bad bytes aren't decoded again on the next call.
    entry.decoded = true;
    PictureCost cost;
    entry.image = DecodeImage(bytes, Limits(), 0, 0, &cost);
    // AtSize decodes again from these bytes, which it does for scalable pictures alone.
    if (entry.image && entry.image->Scalable()) entry.bytes = std::make_shared<const std::string>(bytes);
    // Failures are reported too, with 0 bytes kept, since they may have cost work.
    if (budget_.spent) budget_.spent(entry.image ? entry.image->Bytes() : 0, cost);
  }
  return entry.image;
}

std::shared_ptr<const Image> ImageCache::AtSize(const std::string& url, int width, int height) {
  const auto found = entries_.find(url);
  if (found == entries_.end()) return nullptr;
  Entry& entry = found->second;
  // Raster pictures, sizes of zero or less and the picture's own size get the image from Get,
  // which may be null.
  if (!entry.image || !entry.bytes || width <= 0 || height <= 0 ||
      (width == entry.image->Width() && height == entry.image->Height())) {
    return entry.image;
  }
  // Asked for by size: a rendition scaled down to the limits keeps the size it was asked for.
  if (entry.rendition_width != width || entry.rendition_height != height) {
    // One rendition is kept per URL, the last one asked for. The size is noted before decoding, so
    // a failed rendition isn't tried again at the same size and the first image serves instead.
    entry.rendition_width = width;
    entry.rendition_height = height;
    entry.rendition = DecodeImage(*entry.bytes, Limits(), width, height);
  }
  return entry.rendition ? entry.rendition : entry.image;
}

}  // namespace platform::htmlkit
