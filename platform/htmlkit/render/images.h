#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::htmlkit {

// The largest picture the kit decodes; bigger ones are not shown.
inline constexpr std::size_t kMaxImagePixels = 16u << 20;
inline constexpr int kMaxImageSide = 16384;
// What a decoded pixel takes (a cairo ARGB32 surface).
inline constexpr std::size_t kImageBytesPerPixel = 4;

// What one picture may take once decoded. The size a picture declares is
// checked before its decoder allocates anything: a vector picture (SVG) is
// rendered at a size within them, any other picture larger than them is not
// decoded at all.
struct PictureLimits {
  std::size_t max_bytes = kMaxImagePixels * kImageBytesPerPixel;
  int max_side = kMaxImageSide;
  // False: only the web's raster formats (PNG, JPEG, GIF, BMP, ICO).
  bool any_format = true;
};

// Why a picture was not decoded.
enum class PictureRefusal { kNone, kNotAPicture, kTooLarge, kFormat };

// A decoded picture as a cairo surface.
class Image {
 public:
  explicit Image(cairo_surface_t* surface, bool scalable = false);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  cairo_surface_t* Surface() const noexcept { return surface_; }
  int Width() const noexcept;
  int Height() const noexcept;
  std::size_t Bytes() const noexcept;
  // A vector picture, which can be rendered again at any size.
  bool Scalable() const noexcept { return scalable_; }

 private:
  cairo_surface_t* surface_;
  bool scalable_;
};

// Decodes bytes with gdk-pixbuf (PNG, JPEG, GIF, SVG, ...) within the
// limits; a vector picture at `width` x `height` when both are above 0 (its
// own size otherwise), scaled down to fit the limits. Null for data that is
// not a picture or is refused (`refusal` says why).
std::shared_ptr<const Image> DecodeImage(std::string_view bytes, const PictureLimits& limits = {}, int width = 0,
                                         int height = 0, PictureRefusal* refusal = nullptr);

// Decoded pictures of one document by URL; a picture is decoded again only
// when its bytes change. Each decode asks the document's budget for its
// limits first and then tells it what the picture took.
class ImageCache {
 public:
  struct Budget {
    std::function<PictureLimits()> limits;
    std::function<void(std::size_t bytes, PictureRefusal refusal)> spent;
  };

  explicit ImageCache(Budget budget) : budget_(std::move(budget)) {}

  std::shared_ptr<const Image> Get(const std::string& url, const std::string& bytes);
  // A vector picture rendered again at a box's size (the last such size is
  // kept); the picture itself when it is not a vector one or is that size.
  std::shared_ptr<const Image> AtSize(const std::string& url, int width, int height);
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    std::size_t fingerprint = 0;
    bool decoded = false;
    std::shared_ptr<const Image> image;
    std::shared_ptr<const std::string> bytes;  // kept for a vector picture
    std::shared_ptr<const Image> rendition;    // at the last box size asked for
    int rendition_width = 0;
    int rendition_height = 0;
  };
  PictureLimits Limits() const;

  Budget budget_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace platform::htmlkit
