/*
 * Tells a picture's format from its first bytes and limits how much decoding a JPEG may ask for.
 * For a JPEG it walks the markers without decoding, adds up the cost of each scan and ends the
 * picture before the first scan that no longer fits; other formats pass through whole. The result
 * holds views into the caller's bytes, which must stay alive as long as it is used.
 */
#include "platform/htmlkit/render/picture_shape.h"

#include "platform/htmlkit/render/picture_bytes.h"

namespace platform::htmlkit {
namespace {

using namespace picture_bytes;

constexpr std::uint32_t kEndOfImage = 0xD9;
constexpr std::uint32_t kStartOfScan = 0xDA;

bool IsFrameHeader(std::uint32_t marker) {
  // 0xC4, 0xC8 and 0xCC lie in this range but start no frame: they are Huffman tables, a reserved
  // code and arithmetic coding settings.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool HasNoLength(std::uint32_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

// Where a scan's coded data ends: at the first marker that is neither a
// stuffed 0xFF nor a restart, as the decoder reads it.
std::size_t EndOfCodedData(std::string_view bytes, std::size_t at) {
  while (true) {
    const std::size_t mark = bytes.find('\xff', at);
    if (mark == std::string_view::npos || mark + 1 >= bytes.size()) return bytes.size();
    const std::uint32_t next = ByteAt(bytes, mark + 1);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
      // After 0xFF 0xFF only one byte is passed, since the second 0xFF may itself begin a marker.
      at = next == 0xFF ? mark + 1 : mark + 2;
      continue;
    }
    return mark;
  }
}

// The scans that fit the work allowed, each costing the whole picture.
PictureShape ShapeJpeg(std::string_view bytes, std::uint64_t max_work) {
  PictureShape shape;
  shape.head = bytes;
  std::uint64_t pixels = 0;
  bool scanned = false;
  std::size_t at = 2;  // past the start of image
  while (at + 1 < bytes.size()) {
    // The decoder skips what is not a marker, with a warning: so does this walk.
    if (ByteAt(bytes, at) != 0xFF || ByteAt(bytes, at + 1) == 0xFF) {
      at = bytes.find('\xff', at + 1);
      if (at == std::string_view::npos) break;
      continue;
    }
    const std::size_t marker_at = at;
    const std::uint32_t marker = ByteAt(bytes, at + 1);
    at += 2;
    if (marker == kEndOfImage) break;
    if (HasNoLength(marker)) continue;
    if (at + 2 > bytes.size()) break;
    const std::size_t length = Big16At(bytes, at);
    // The length counts its own two bytes, so less than 2 is malformed. On broken data the walk
    // ends and the picture goes whole, with the work counted so far.
    if (length < 2 || at + length > bytes.size()) break;
    // Seven bytes reach just past the width: length (2), precision (1), height (2), width (2).
    if (IsFrameHeader(marker) && length >= 7) {
      pixels = static_cast<std::uint64_t>(Big16At(bytes, at + 3)) * Big16At(bytes, at + 5);
    }
    at += length;
    if (marker != kStartOfScan) continue;
    const std::uint64_t cost = pixels + kScanOverheadPixels;
    // The subtraction cannot wrap, as work grows only by costs that passed this test. A 100 by 100
    // picture costs 10000 + 1024 = 11024 a scan, so 30000 allows two scans and the third is cut.
    if (cost > max_work - shape.work) {
      if (!scanned) {
        shape.too_costly = true;
      } else {
        // The head stops before this scan's marker, and the tail supplies the end-of-image marker
        // the shortened picture lacks.
        shape.head = bytes.substr(0, marker_at);
        shape.tail = "\xff\xd9";
        shape.cut = true;
      }
      return shape;
    }
    shape.work += cost;
    scanned = true;
    at = EndOfCodedData(bytes, at);
  }
  return shape;
}

}  // namespace

PictureFormat SniffPictureFormat(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return PictureFormat::kPng;
  if (bytes.starts_with("\xff\xd8\xff")) return PictureFormat::kJpeg;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return PictureFormat::kGif;
  if (bytes.starts_with("BM")) return PictureFormat::kBmp;
  // The length is given because the signature starts with a zero byte, at which a plain literal
  // would end.
  if (bytes.starts_with(std::string_view("\x00\x00\x01\x00", 4))) return PictureFormat::kIco;
  return PictureFormat::kOther;
}

const char* PictureFormatLoader(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng: return "png";
    case PictureFormat::kJpeg: return "jpeg";
    case PictureFormat::kGif: return "gif";
    case PictureFormat::kBmp: return "bmp";
    case PictureFormat::kIco: return "ico";
    case PictureFormat::kOther: break;
  }
  return nullptr;
}

PictureShape ShapePicture(PictureFormat format, std::string_view bytes, std::uint64_t max_work) {
  switch (format) {
    case PictureFormat::kJpeg: return ShapeJpeg(bytes, max_work);
    default: break;
  }
  PictureShape whole;
  whole.head = bytes;
  return whole;
}

}  // namespace platform::htmlkit
