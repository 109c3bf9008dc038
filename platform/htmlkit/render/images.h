#pragma once

#include <cstddef>
#include <cstdint>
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
  // False: only the web's raster formats (PNG, JPEG, GIF, BMP, ICO), told by
  // their leading bytes; nothing else reaches a decoder.
  bool any_format = true;
  // Pixels its decoder may produce, each scan of a progressive JPEG counted
  // (picture_shape.h): what decoding it may cost in time.
  std::uint64_t max_work = std::uint64_t{1} << 30;
};

// A picture of that many pixels a side is within the limits.
bool PictureFits(double width, double height, const PictureLimits& limits);

// Why a picture was not decoded.
enum class PictureRefusal { kNone, kNotAPicture, kTooLarge, kFormat, kTooCostly };

// What decoding a picture cost, and what of it was left out.
struct PictureCost {
  PictureRefusal refusal = PictureRefusal::kNone;
  bool cut = false;        // scans left out for the work allowed; what came before shows
  std::uint64_t work = 0;  // pixels produced, each scan counted
};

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
// own size otherwise), scaled down to fit the limits. A picture of a format
// its leading bytes tell goes to that format's decoder alone. Null for data
// that is not a picture or is refused (`cost` says why).
std::shared_ptr<const Image> DecodeImage(std::string_view bytes, const PictureLimits& limits = {}, int width = 0,
                                         int height = 0, PictureCost* cost = nullptr);

// Decoded pictures of one document by URL; a picture is decoded again only
// when its bytes change. Each decode asks the document's budget for its
// limits first and then tells it what the picture took.
class ImageCache {
 public:
  struct Budget {
    std::function<PictureLimits()> limits;
    std::function<void(std::size_t bytes, const PictureCost& cost)> spent;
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
