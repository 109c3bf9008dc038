/*
 * Turns call and reply headers into fixed-size little-endian arrays and back. Each encoder walks
 * its fields in wire order through an Out cursor, and the matching decoder walks the same order
 * through an In cursor. Nothing but this shared order names a field on the wire, so a change to
 * one side needs the same change on the other and in the header size. Payload bytes are not
 * handled here, only their announced size.
 */
#include "platform/rpc/frame.h"

#include <algorithm>
#include <cstring>

namespace platform::rpc {
namespace {

// U32 writes the low byte first, so this value goes out as 56 50 43 31, which reads as the text.
constexpr std::uint32_t kCallMagic = 0x31435056;   // "VPC1"
constexpr std::uint32_t kReplyMagic = 0x31525056;  // "VPR1"

// A write cursor without bounds checks: the fields put through it must add up to the buffer. A
// call header is 4 + 16 + 2 + 2 + 4 + 16 + 4 = 48 bytes, a reply header 4 + 4 + 4 + 16 + 4 = 32.
class Out {
 public:
  explicit Out(std::span<std::uint8_t> bytes) : bytes_(bytes) {}
  void U16(std::uint16_t value) {
    bytes_[at_++] = static_cast<std::uint8_t>(value);
    bytes_[at_++] = static_cast<std::uint8_t>(value >> 8);
  }
  void U32(std::uint32_t value) {
    U16(static_cast<std::uint16_t>(value));
    U16(static_cast<std::uint16_t>(value >> 16));
  }
  void Raw(std::span<const std::uint8_t> raw) {
    std::copy(raw.begin(), raw.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += raw.size();
  }

 private:
  std::span<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

class In {
 public:
  explicit In(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint16_t U16() {
    const auto value = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return value;
  }
  std::uint32_t U32() {
    // Read in a statement of its own: the operands of | have no fixed evaluation order, so two U16
    // calls in one expression could swap the halves.
    const std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
  }
  void Raw(std::span<std::uint8_t> raw) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), raw.size(), raw.begin());
    at_ += raw.size();
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

bool IsNullContext(const ContextToken& token) noexcept {
  return std::all_of(token.begin(), token.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::array<std::uint8_t, kCallHeaderSize> EncodeCallHeader(const CallHeader& header) {
  std::array<std::uint8_t, kCallHeaderSize> bytes{};
  Out out(bytes);
  out.U32(kCallMagic);
  out.Raw(header.interface_id.uuid);
  out.U16(header.interface_id.major);
  out.U16(header.interface_id.minor);
  out.U32(header.procedure);
  out.Raw(header.context);
  out.U32(header.payload_size);
  return bytes;
}

std::array<std::uint8_t, kReplyHeaderSize> EncodeReplyHeader(const ReplyHeader& header) {
  std::array<std::uint8_t, kReplyHeaderSize> bytes{};
  Out out(bytes);
  out.U32(kReplyMagic);
  out.U32(static_cast<std::uint32_t>(header.kind));
  out.U32(header.code);
  out.Raw(header.context);
  out.U32(header.payload_size);
  return bytes;
}

std::optional<CallHeader> DecodeCallHeader(std::span<const std::uint8_t, kCallHeaderSize> bytes) {
  In in(bytes);
  if (in.U32() != kCallMagic) return std::nullopt;
  CallHeader header;
  in.Raw(header.interface_id.uuid);
  header.interface_id.major = in.U16();
  header.interface_id.minor = in.U16();
  header.procedure = in.U32();
  in.Raw(header.context);
  header.payload_size = in.U32();
  return header;
}

std::optional<ReplyHeader> DecodeReplyHeader(std::span<const std::uint8_t, kReplyHeaderSize> bytes) {
  In in(bytes);
  if (in.U32() != kReplyMagic) return std::nullopt;
  ReplyHeader header;
  const std::uint32_t kind = in.U32();
  // Checked as a plain number before the cast, so a decoded header holds one of the two known
  // kinds.
  if (kind != static_cast<std::uint32_t>(ReplyKind::kReturned) &&
      kind != static_cast<std::uint32_t>(ReplyKind::kFault)) {
    return std::nullopt;
  }
  header.kind = static_cast<ReplyKind>(kind);
  header.code = in.U32();
  in.Raw(header.context);
  header.payload_size = in.U32();
  // A fault frame therefore ends with its header, and no bytes need to be read after it.
  if (header.kind == ReplyKind::kFault && header.payload_size != 0) return std::nullopt;
  return header;
}

}  // namespace platform::rpc
