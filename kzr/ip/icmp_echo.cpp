/*
 * Builds ICMP and ICMPv6 echo requests and decides whether a received message answers one, working
 * on byte spans alone and keeping no state. MatchEchoResponse picks the IPv4 or IPv6 path by the
 * target's family. Each path accepts either an echo reply from the target or an ICMP error that
 * quotes the request, and in both cases the tag must agree. An empty result means the message is
 * about something else, which differs from a status of 0, success.
 */
#include "kzr/ip/icmp_echo.h"

#include "kzr/ip/ip_status.h"

#include <algorithm>
#include <array>

namespace ip::detail {
namespace {

namespace status = echo_status;

constexpr std::uint8_t kEchoReply4 = 0, kUnreachable4 = 3, kEchoRequest4 = 8, kTimeExceeded4 = 11,
                       kParameterProblem4 = 12;
constexpr std::uint8_t kUnreachable6 = 1, kTooBig6 = 2, kTimeExceeded6 = 3, kParameterProblem6 = 4, kEchoRequest6 = 128,
                       kEchoReply6 = 129;
constexpr std::uint8_t kProtocolIcmp = 1, kProtocolIcmp6 = 58;
constexpr std::size_t kIcmpHeader = 8, kIpv6Header = 40;

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// One's-complement sum of big-endian 16-bit words, inverted; an odd last byte is padded with zero.
// For an IPv4 request with identifier 1, sequence 1 and no payload the words are 0x0800, 0, 1 and
// 1, the sum is 0x0802 and the result 0xF7FD. Carries are folded in a loop because one fold can
// carry again: 0x1FFFF becomes 0x10000, then 1.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += Read16(bytes, i);
  if (bytes.size() % 2 != 0) sum += static_cast<std::uint32_t>(bytes.back() << 8);
  while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Echo requests and replies of both ICMP versions keep the tag at bytes 4 to 7, so one check
// serves them all. The size test comes first because Read16 doesn't check bounds.
bool TagAt(std::span<const std::uint8_t> icmp, EchoTag tag) {
  return icmp.size() >= kIcmpHeader && Read16(icmp, 4) == tag.identifier && Read16(icmp, 6) == tag.sequence;
}

struct Ipv4Packet {
  std::array<std::uint8_t, 4> source{};
  std::array<std::uint8_t, 4> destination{};
  std::span<const std::uint8_t> icmp;
};

// A well-formed IPv4 packet that carries ICMP, split at its header.
std::optional<Ipv4Packet> ParseIpv4(std::span<const std::uint8_t> packet) {
  if (packet.size() < 20 || packet[0] >> 4 != 4) return std::nullopt;
  // The low four bits give the header length in 32-bit words: 0x45 means 5 * 4 = 20 bytes, 0x46
  // means 24 because of options.
  const std::size_t header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
  if (header < 20 || packet.size() < header || packet[9] != kProtocolIcmp) return std::nullopt;
  Ipv4Packet parsed;
  std::copy_n(packet.begin() + 12, 4, parsed.source.begin());
  std::copy_n(packet.begin() + 16, 4, parsed.destination.begin());
  // The header's total length isn't consulted, since a packet quoted in an error is usually cut
  // shorter than that field says.
  parsed.icmp = packet.subspan(header);
  return parsed;
}

bool SameV4(const address& target, const std::array<std::uint8_t, 4>& bytes) {
  return std::equal(bytes.begin(), bytes.end(), target.bytes.begin());
}

std::uint32_t UnreachableStatus4(std::uint8_t code) {
  switch (code) {
    case 0:
    case 6:
    case 9:
    case 11: return status::kDestNetUnreachable;
    case 1:
    case 7:
    case 10:
    case 12:
    case 13: return status::kDestHostUnreachable;
    case 2: return status::kDestProtUnreachable;
    case 3: return status::kDestPortUnreachable;
    case 4: return status::kPacketTooBig;
    case 5: return status::kBadRoute;
    default: return status::kGeneralFailure;
  }
}

std::optional<std::uint32_t> ErrorStatus4(std::uint8_t type, std::uint8_t code) {
  switch (type) {
    case kUnreachable4: return UnreachableStatus4(code);
    case kTimeExceeded4: return code == 0 ? status::kTtlExpiredTransit : status::kTtlExpiredReassembly;
    case kParameterProblem4: return status::kParameterProblem;
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> MatchV4(const address& target, EchoTag tag, std::span<const std::uint8_t> packet) {
  const auto received = ParseIpv4(packet);
  if (!received || received->icmp.size() < kIcmpHeader) return std::nullopt;
  const auto icmp = received->icmp;
  if (icmp[0] == kEchoReply4) {
    // The sender is read from the packet's own IP header. Another address or tag means the reply
    // belongs to a different ping.
    if (!SameV4(target, received->source) || !TagAt(icmp, tag)) return std::nullopt;
    return status::kSuccess;
  }
  const auto error = ErrorStatus4(icmp[0], icmp[1]);
  if (!error) return std::nullopt;
  // An error quotes our request: its IP header and the first 8 bytes of it.
  const auto quoted = ParseIpv4(icmp.subspan(kIcmpHeader));
  // The quoted packet is one we sent, so its destination must be the target. The outer source is
  // often a router and isn't compared.
  if (!quoted || quoted->icmp.size() < kIcmpHeader || quoted->icmp[0] != kEchoRequest4 ||
      !SameV4(target, quoted->destination) || !TagAt(quoted->icmp, tag)) {
    return std::nullopt;
  }
  return error;
}

std::optional<std::uint32_t> ErrorStatus6(std::uint8_t type, std::uint8_t code) {
  switch (type) {
    case kUnreachable6:
      switch (code) {
        case 0: return status::kDestNetUnreachable;
        // Code 1, administratively prohibited, shares the number 11004 with the protocol status.
        case 1: return status::kDestProtUnreachable;
        case 4: return status::kDestPortUnreachable;
        default: return status::kDestHostUnreachable;
      }
    case kTooBig6: return status::kPacketTooBig;
    case kTimeExceeded6: return code == 0 ? status::kTtlExpiredTransit : status::kTtlExpiredReassembly;
    case kParameterProblem6: return status::kParameterProblem;
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> MatchV6(const address& target, EchoTag tag, const address& source,
                                     std::span<const std::uint8_t> icmp) {
  if (icmp.size() < kIcmpHeader) return std::nullopt;
  const std::uint8_t type = icmp[0];
  if (type == kEchoReply6) {
    // The message has no IP header here, so the sender comes from the socket address. Only the
    // address bytes are compared, not the scope id.
    if (source.bytes != target.bytes || !TagAt(icmp, tag)) return std::nullopt;
    return status::kSuccess;
  }
  const auto error = ErrorStatus6(type, icmp[1]);
  if (!error) return std::nullopt;
  // The quoted request: its IPv6 header (no extension headers from us), then
  // the echo request itself.
  const auto quoted = icmp.subspan(kIcmpHeader);
  // Byte 6 of an IPv6 header is the next header and bytes 24 to 39 are the destination. The quote
  // must hold at least 40 + 8 = 48 bytes, which also keeps the reads of the request below in
  // range.
  if (quoted.size() < kIpv6Header + kIcmpHeader || quoted[0] >> 4 != 6 || quoted[6] != kProtocolIcmp6 ||
      !std::equal(target.bytes.begin(), target.bytes.end(), quoted.begin() + 24)) {
    return std::nullopt;
  }
  const auto request = quoted.subspan(kIpv6Header);
  if (request[0] != kEchoRequest6 || !TagAt(request, tag)) return std::nullopt;
  return error;
}

}  // namespace

std::vector<std::uint8_t> BuildEchoRequest(platform::net::IpFamily family, EchoTag tag,
                                           std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> message(kIcmpHeader + payload.size());
  message[0] = family == kFamilyIPv6 ? kEchoRequest6 : kEchoRequest4;
  message[4] = static_cast<std::uint8_t>(tag.identifier >> 8);
  message[5] = static_cast<std::uint8_t>(tag.identifier);
  message[6] = static_cast<std::uint8_t>(tag.sequence >> 8);
  message[7] = static_cast<std::uint8_t>(tag.sequence);
  std::copy(payload.begin(), payload.end(), message.begin() + kIcmpHeader);
  // The checksum has to come last, over the finished message and with its own field still zero
  // from the vector's initialisation.
  if (family != kFamilyIPv6) {
    const std::uint16_t checksum = InternetChecksum(message);
    message[2] = static_cast<std::uint8_t>(checksum >> 8);
    message[3] = static_cast<std::uint8_t>(checksum);
  }
  return message;
}

std::optional<std::uint32_t> MatchEchoResponse(const address& target, EchoTag tag, const address& source,
                                               std::span<const std::uint8_t> message) {
  if (target.family == kFamilyIPv4) return MatchV4(target, tag, message);
  if (target.family == kFamilyIPv6) return MatchV6(target, tag, source, message);
  return std::nullopt;
}

}  // namespace ip::detail
