#pragma once

#include <cstdint>
#include <string_view>

namespace platform::htmlkit {

// The web's raster formats, told by their leading bytes alone.
enum class PictureFormat { kOther, kPng, kJpeg, kGif, kBmp, kIco };

PictureFormat SniffPictureFormat(std::string_view bytes);
// gdk-pixbuf's name of the format's loader; null for kOther.
const char* PictureFormatLoader(PictureFormat format);

// What one scan of a JPEG costs besides its pixels, in pixels: the decoder's
// fixed work for each scan, however small the picture.
inline constexpr std::uint64_t kScanOverheadPixels = 1024;

// What a decoder is given of a picture, and what decoding that costs. A
// progressive JPEG is decoded once for each of its scans, so its cost is its
// pixels times its scans: the scans past the work allowed are left out, the
// picture ending after the last one kept. Other pictures go whole; their cost
// is their pixels, which their decoder tells (work 0 here).
struct PictureShape {
  std::string_view head;    // the picture's bytes from the start
  std::string_view tail;    // what ends the picture after `head` when it was shortened
  std::uint64_t work = 0;   // pixels decoded, each scan of a JPEG counted
  bool cut = false;         // scans left out for the work allowed
  bool too_costly = false;  // not even the first scan fits the work allowed
};

PictureShape ShapePicture(PictureFormat format, std::string_view bytes, std::uint64_t max_work);

}  // namespace platform::htmlkit
