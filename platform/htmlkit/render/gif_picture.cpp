/*
 * Decodes the first frame of a GIF, with an LZW decoder of its own, onto a cairo surface of the
 * screen's size. DecodeGif checks the screen's size, finds the frame with FindFirstFrame and holds
 * the pixels of both against the work allowed before it creates the surface. DecodeFrame then
 * pulls codes from a CodeReader and hands colour indexes to a FramePainter, which places them.
 * Frame data that breaks off still gives a picture: the pixels not reached stay transparent.
 */
#include "platform/htmlkit/render/gif_picture.h"

#include "platform/htmlkit/render/picture_bytes.h"

#include <cairo.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::htmlkit {
namespace {

using namespace picture_bytes;

constexpr std::size_t kHeaderBytes = 13;  // signature and screen descriptor
constexpr std::size_t kDescriptorBytes = 10;
constexpr std::uint32_t kMaxCodes = 4096;
// One above the largest 12-bit code, so no code read from the data can equal it.
constexpr std::uint32_t kNoCode = kMaxCodes;
constexpr int kMaxCodeBits = 12;

std::size_t ColourTableBytes(std::uint32_t flags) {
  // The high bit says there is a table, the low three bits its size: 0x80 gives 3 << 1 = 6 bytes
  // (2 colours), 0x87 gives 3 << 8 = 768 (256 colours).
  return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 0x07) + 1) : 0;
}

// Past a run of data sub-blocks and the empty block that ends it.
std::size_t PastSubBlocks(std::string_view bytes, std::size_t at) {
  while (at < bytes.size()) {
    const std::size_t length = ByteAt(bytes, at);
    // A length that runs past the data ends the loop, and the result is then bytes.size(), not a
    // place beyond it.
    at += 1 + length;
    if (length == 0) return at;
  }
  return bytes.size();
}

// The codes of a frame's data, least significant bit first, across its sub-blocks.
class CodeReader {
 public:
  CodeReader(std::string_view bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  // New bytes go in above the bits still held, so a code may straddle bytes and sub-blocks. With
  // 3-bit codes, the bytes 0x8C 0x2D give 4, 1, then 6 from the top two bits of the first byte and
  // the lowest of the second. At most 11 bits are held when a byte is added, so 32 are enough.
  std::optional<std::uint32_t> Next(int bits) {
    while (held_bits_ < bits) {
      if (left_in_block_ == 0) {
        if (ended_ || at_ >= bytes_.size()) return std::nullopt;
        left_in_block_ = ByteAt(bytes_, at_++);
        ended_ = left_in_block_ == 0;
        continue;
      }
      if (at_ >= bytes_.size()) return std::nullopt;
      held_ |= ByteAt(bytes_, at_++) << held_bits_;
      held_bits_ += 8;
      --left_in_block_;
    }
    const std::uint32_t code = held_ & ((1u << bits) - 1);
    held_ >>= bits;
    held_bits_ -= bits;
    return code;
  }

 private:
  std::string_view bytes_;
  std::size_t at_;
  std::size_t left_in_block_ = 0;
  bool ended_ = false;
  std::uint32_t held_ = 0;
  int held_bits_ = 0;
};

struct Frame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  // A view into the GIF's bytes, which must outlive the frame.
  std::string_view colours;  // three bytes a colour
  int transparent = -1;
  int code_bits = 0;     // the LZW minimum code size
  std::size_t data = 0;  // where its sub-blocks start
};

// The screen rows of a frame's rows, in the order they come.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int row = 0; row < height; ++row) rows.push_back(row);
    return rows;
  }
  // Start and step of the four interlace passes: 10 rows come as 0, 8, then 4, then 2, 6, then 1,
  // 3, 5, 7, 9.
  constexpr std::array<std::pair<int, int>, 4> kPasses = {{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
  for (const auto& [start, step] : kPasses) {
    for (int row = start; row < height; row += step) rows.push_back(row);
  }
  return rows;
}

// Puts the frame's colour indexes on the screen as they are decoded.
class FramePainter {
 public:
  FramePainter(const Frame& frame, cairo_surface_t* surface)
      : frame_(frame),
        rows_(RowOrder(frame.height, frame.interlaced)),
        data_(cairo_image_surface_get_data(surface)),
        stride_(cairo_image_surface_get_stride(surface)),
        screen_width_(cairo_image_surface_get_width(surface)),
        screen_height_(cairo_image_surface_get_height(surface)),
        pixels_(static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height)) {}

  // A frame with no width or height is full from the start, which keeps Paint from dividing by
  // zero.
  bool Full() const noexcept { return painted_ >= pixels_; }

  void Paint(std::uint32_t index) {
    if (Full()) return;
    const auto width = static_cast<std::uint64_t>(frame_.width);
    const int x = frame_.left + static_cast<int>(painted_ % width);
    const int y = frame_.top + rows_[static_cast<std::size_t>(painted_ / width)];
    // Counted before the tests below, so a pixel that isn't drawn still takes its place and the
    // ones after it don't shift.
    ++painted_;
    // The frame may reach past the screen, but only to the right or below: left and top are
    // unsigned in the data. An index past the colour table leaves the pixel as it was.
    if (x >= screen_width_ || y >= screen_height_ || static_cast<int>(index) == frame_.transparent ||
        (index + 1) * 3 > frame_.colours.size()) {
      return;
    }
    const std::string_view rgb = frame_.colours.substr(index * 3, 3);
    auto* out = reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_);
    out[x] = 0xFF000000u | ByteAt(rgb, 0) << 16 | ByteAt(rgb, 1) << 8 | ByteAt(rgb, 2);
  }

 private:
  // A reference: the frame must outlive the painter.
  const Frame& frame_;
  std::vector<int> rows_;
  unsigned char* data_;
  int stride_;
  int screen_width_;
  int screen_height_;
  std::uint64_t pixels_;
  std::uint64_t painted_ = 0;
};

// LZW with its table's strings kept as (prefix, last) pairs: each code costs
// the pixels it makes, a clear code nothing more. Stops at the frame's last
// pixel, at the end code, where the data ends or goes wrong (what was painted
// stays), or past the codes any encoder writes for so many pixels (one a
// pixel, and a clear code at most every other code): what follows is no picture.
void DecodeFrame(std::string_view bytes, const Frame& frame, FramePainter& painter) {
  const std::uint32_t clear = 1u << frame.code_bits;
  const std::uint32_t end = clear + 1;
  std::array<std::uint16_t, kMaxCodes> prefix{};
  std::array<std::uint8_t, kMaxCodes> last{};
  std::array<std::uint8_t, kMaxCodes> first{};
  for (std::uint32_t code = 0; code < clear; ++code) last[code] = first[code] = static_cast<std::uint8_t>(code);
  std::array<std::uint8_t, kMaxCodes> string{};
  const auto paint = [&](std::uint32_t code) {
    std::size_t length = 0;
    // Walks from the string's last colour back to its first, so the string is painted from its
    // end. The walk stops because a prefix is always a smaller code than the one it belongs to.
    for (; code >= clear; code = prefix[code]) string[length++] = last[code];
    string[length++] = static_cast<std::uint8_t>(code);
    while (length > 0 && !painter.Full()) painter.Paint(string[--length]);
  };
  CodeReader reader(bytes, frame.data);
  int bits = frame.code_bits + 1;
  std::uint32_t next = end + 1;
  std::uint32_t previous = kNoCode;  // none right after a clear code
  std::uint64_t codes_left =
      2 * static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height) + kMaxCodes;
  while (!painter.Full() && codes_left-- > 0) {
    // Data that runs out counts as the end code.
    const std::uint32_t code = reader.Next(bits).value_or(end);
    if (code == end) return;
    if (code == clear) {
      bits = frame.code_bits + 1;
      next = end + 1;
      previous = kNoCode;
      continue;
    }
    if (previous == kNoCode) {
      // Right after a clear code the table holds just the single colours, so a higher code has no
      // string yet.
      if (code > clear) return;
      paint(code);
      previous = code;
      continue;
    }
    if (code > next) return;
    // A code equal to next names the string this step is adding: the previous one plus its own
    // first colour. With code_bits 2 (clear 4, end 5, next 6), the codes 1, 6 paint 1 and then 1,
    // 1. The entry must therefore be stored before paint runs.
    const std::uint8_t start = code < next ? first[code] : first[previous];
    if (next < kMaxCodes) {
      prefix[next] = static_cast<std::uint16_t>(previous);
      last[next] = start;
      first[next] = first[previous];
      ++next;
      // Codes widen once next no longer fits: from 3 bits to 4 when it reaches 8. At 12 bits the
      // width stays, and a full table is used as it is until a clear code.
      if (next == (1u << bits) && bits < kMaxCodeBits) ++bits;
    }
    paint(code);
    previous = code;
  }
}

// The first frame after the screen's colours and any extensions, with the
// transparent colour of the control extension before it.
std::optional<Frame> FindFirstFrame(std::string_view bytes, std::string_view global_colours) {
  Frame frame;
  std::size_t at = kHeaderBytes + global_colours.size();
  while (at < bytes.size() && ByteAt(bytes, at) == '!') {
    if (at + 6 < bytes.size() && ByteAt(bytes, at + 1) == 0xF9 && ByteAt(bytes, at + 2) >= 4) {
      // The last control extension before the frame counts; one without the transparency flag
      // takes back an earlier index.
      frame.transparent = (ByteAt(bytes, at + 3) & 0x01) != 0 ? static_cast<int>(ByteAt(bytes, at + 6)) : -1;
    }
    at = PastSubBlocks(bytes, at + 2);
  }
  // Asks for one byte beyond the descriptor, so the reads below and the substr at the local table
  // stay inside the data.
  if (at + kDescriptorBytes + 1 > bytes.size() || ByteAt(bytes, at) != ',') return std::nullopt;
  frame.left = static_cast<int>(Little16At(bytes, at + 1));
  frame.top = static_cast<int>(Little16At(bytes, at + 3));
  frame.width = static_cast<int>(Little16At(bytes, at + 5));
  frame.height = static_cast<int>(Little16At(bytes, at + 7));
  const std::uint32_t flags = ByteAt(bytes, at + 9);
  frame.interlaced = (flags & 0x40) != 0;
  at += kDescriptorBytes;
  const std::size_t local = ColourTableBytes(flags);
  frame.colours = local != 0 ? bytes.substr(at, local) : global_colours;
  at += local;
  if (at >= bytes.size()) return std::nullopt;
  frame.code_bits = static_cast<int>(ByteAt(bytes, at));
  frame.data = at + 1;
  // The first codes are one bit wider than code_bits, so 11 is the most that fits 12-bit codes and
  // the tables of 4096.
  if (frame.code_bits < 1 || frame.code_bits > 11 || frame.colours.empty()) return std::nullopt;
  return frame;
}

}  // namespace

std::shared_ptr<const Image> DecodeGif(std::string_view bytes, const PictureLimits& limits, PictureCost& cost) {
  // The answer for the early returns below that set no other reason.
  cost = PictureCost{.refusal = PictureRefusal::kNotAPicture};
  if (bytes.size() < kHeaderBytes || !(bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))) return nullptr;
  const int width = static_cast<int>(Little16At(bytes, 6));
  const int height = static_cast<int>(Little16At(bytes, 8));
  if (!PictureFits(width, height, limits)) {
    cost.refusal = PictureRefusal::kTooLarge;
    return nullptr;
  }
  const std::string_view global_colours = bytes.substr(kHeaderBytes, ColourTableBytes(ByteAt(bytes, 10)));
  const auto frame = FindFirstFrame(bytes, global_colours);
  if (!frame) return nullptr;
  // The frame may be larger than the screen, and its hidden pixels are decoded too: a 100 x 100
  // frame on a 10 x 10 screen costs 10100.
  const std::uint64_t work = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) +
                             static_cast<std::uint64_t>(frame->width) * static_cast<std::uint64_t>(frame->height);
  if (work > limits.max_work) {
    cost.refusal = PictureRefusal::kTooCostly;
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto image = std::make_shared<Image>(surface);
  // Cairo wants a flush before its pixels are written directly and mark_dirty afterwards.
  cairo_surface_flush(surface);
  FramePainter painter(*frame, surface);
  DecodeFrame(bytes, *frame, painter);
  cairo_surface_mark_dirty(surface);
  cost = PictureCost{.work = work};
  return image;
}

}  // namespace platform::htmlkit
