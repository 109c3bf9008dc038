#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::htmlkit {

// The largest picture the kit decodes; bigger ones are not shown.
inline constexpr std::size_t kMaxImagePixels = 16u << 20;
inline constexpr int kMaxImageSide = 16384;

// A decoded picture as a cairo surface.
class Image {
 public:
  explicit Image(cairo_surface_t* surface);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  cairo_surface_t* Surface() const noexcept { return surface_; }
  int Width() const noexcept;
  int Height() const noexcept;

 private:
  cairo_surface_t* surface_;
};

// Decodes bytes with gdk-pixbuf (PNG, JPEG, GIF, ...). Null for data that is
// not a picture or is larger than the limits: the size is read from the
// picture's header before anything is decoded.
std::shared_ptr<const Image> DecodeImage(std::string_view bytes);

// Decoded pictures by URL; a picture is decoded again only when its bytes change.
class ImageCache {
 public:
  std::shared_ptr<const Image> Get(const std::string& url, const std::string& bytes);

 private:
  struct Entry {
    std::size_t fingerprint = 0;
    bool decoded = false;
    std::shared_ptr<const Image> image;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace platform::htmlkit
