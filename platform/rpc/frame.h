#pragma once

#include "platform/os/uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The frames of a call and its reply on a stream socket, little-endian:
//
//   call:  magic "VPC1" | interface UUID (16) | version major, minor (2 + 2)
//          | procedure (4) | context token (16) | payload size (4) | payload
//   reply: magic "VPR1" | kind (4: 0 returned, 1 fault) | code (4)
//          | context token (16) | payload size (4) | payload
//
// A returned reply's code is the procedure's result; a fault's code is the
// fault (fault.h) and it carries no payload. The reply's context token is the
// call's, a new one after the procedure opened a context, or zero after it
// closed it.
namespace platform::rpc {

struct InterfaceId {
  platform::os::Uuid uuid{};
  std::uint16_t major = 0;
  std::uint16_t minor = 0;

  bool operator==(const InterfaceId&) const = default;
};

// A context handle on the wire: random bytes the server made; all zero is none.
using ContextToken = std::array<std::uint8_t, 16>;

bool IsNullContext(const ContextToken& token) noexcept;

struct CallHeader {
  InterfaceId interface_id;
  std::uint32_t procedure = 0;
  ContextToken context{};
  std::uint32_t payload_size = 0;
};

enum class ReplyKind : std::uint32_t {
  kReturned = 0,
  kFault = 1,
};

struct ReplyHeader {
  ReplyKind kind = ReplyKind::kReturned;
  std::uint32_t code = 0;
  ContextToken context{};
  std::uint32_t payload_size = 0;
};

inline constexpr std::size_t kCallHeaderSize = 48;
inline constexpr std::size_t kReplyHeaderSize = 32;

std::array<std::uint8_t, kCallHeaderSize> EncodeCallHeader(const CallHeader& header);
std::array<std::uint8_t, kReplyHeaderSize> EncodeReplyHeader(const ReplyHeader& header);

// Empty when the bytes do not start a frame of that kind (wrong magic, an
// unknown reply kind, a fault that announces a payload).
std::optional<CallHeader> DecodeCallHeader(std::span<const std::uint8_t, kCallHeaderSize> bytes);
std::optional<ReplyHeader> DecodeReplyHeader(std::span<const std::uint8_t, kReplyHeaderSize> bytes);

}  // namespace platform::rpc
