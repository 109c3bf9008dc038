/*
 * Builds echo requests and matches hand-made packets against them, with no socket involved. The
 * helpers assemble IPv4 and IPv6 headers, ICMP messages and errors that quote a request.
 * MatchEchoResponse must then tell our own answers from foreign ones by target, tag and source,
 * and turn errors into echo statuses.
 */
#include "kzr/ip/icmp_echo.h"

#include "kzr/ip/ip_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ip::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// In network byte order this tag is the bytes 12 34 00 07.
const EchoTag kTag{0x1234, 7};
const address kTarget4 = address::V4(192, 0, 2, 1);
const address kRouter4 = address::V4(198, 51, 100, 9);
const address kTarget6 = address::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
const address kRouter6 = address::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});

// A header of 20 bytes, as 0x45 says: version 4 and five 32-bit words. It is 12 fixed bytes, with
// protocol 1 for ICMP, then two addresses of 4 bytes. Length and checksum stay zero, so a match
// can't depend on them.
Bytes Ipv4(const address& from, const address& to, const Bytes& icmp) {
  Bytes packet = {0x45, 0, 0, 0, 0, 0, 0, 0, 64, 1, 0, 0};
  packet.insert(packet.end(), from.bytes.begin(), from.bytes.begin() + 4);
  packet.insert(packet.end(), to.bytes.begin(), to.bytes.begin() + 4);
  packet.insert(packet.end(), icmp.begin(), icmp.end());
  return packet;
}

// The 40 bytes of a plain IPv6 header: 8 fixed, then two addresses of 16. The payload length of 8
// fits a bare echo request, and 58 is ICMPv6.
Bytes Ipv6Header(const address& from, const address& to) {
  Bytes header = {0x60, 0, 0, 0, 0, 8, 58, 64};
  header.insert(header.end(), from.bytes.begin(), from.bytes.end());
  header.insert(header.end(), to.bytes.begin(), to.bytes.end());
  return header;
}

// Bytes 2 and 3, the checksum, stay zero. Identifier and sequence follow with the high byte first,
// and `rest` starts at byte 8.
Bytes Icmp(std::uint8_t type, std::uint8_t code, EchoTag tag, const Bytes& rest = {}) {
  Bytes message = {type,
                   code,
                   0,
                   0,
                   static_cast<std::uint8_t>(tag.identifier >> 8),
                   static_cast<std::uint8_t>(tag.identifier),
                   static_cast<std::uint8_t>(tag.sequence >> 8),
                   static_cast<std::uint8_t>(tag.sequence)};
  message.insert(message.end(), rest.begin(), rest.end());
  return message;
}

// An ICMP error quoting the request (the identifier field is unused there).
Bytes Error4(std::uint8_t type, std::uint8_t code, EchoTag quoted_tag, const address& quoted_to) {
  // The quoted request starts after 20 bytes of outer IP header and 8 of ICMP. Its own IP header
  // takes 20 more and its tag begins 4 bytes later, at byte 52 of the packet.
  const auto quoted = Ipv4(address::V4(10, 0, 0, 2), quoted_to, Icmp(8, 0, quoted_tag));
  return Ipv4(kRouter4, address::V4(10, 0, 0, 2), Icmp(type, code, {}, quoted));
}

// Has no outer IP header, since the IPv6 cases begin at the ICMP message. The quoted source is the
// router's address, so a match can't rest on who sent the quoted request.
Bytes Error6(std::uint8_t type, std::uint8_t code, EchoTag quoted_tag, const address& quoted_to) {
  Bytes quoted = Ipv6Header(kRouter6, quoted_to);
  const auto request = Icmp(128, 0, quoted_tag);
  quoted.insert(quoted.end(), request.begin(), request.end());
  return Icmp(type, code, {}, quoted);
}

TEST(IcmpEcho, Ipv4RequestCarriesTagPayloadAndAValidChecksum) {
  const Bytes payload = {'a', 'b', 'c'};
  const auto request = BuildEchoRequest(kFamilyIPv4, kTag, payload);
  // 8 bytes of header and 3 of payload: an odd length, so the checksum has to pad the last byte.
  ASSERT_EQ(request.size(), 11u);
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[4], 0x12);
  EXPECT_EQ(request[7], 7);
  // A one's complement sum over a message with a correct checksum is 0xFFFF. Here the words 0800,
  // 1234, 0007, 6162 and the padded 6300 add up to DE9D; the checksum 2162 completes that to FFFF.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < request.size(); i += 2) {
    sum += static_cast<std::uint32_t>(request[i] << 8 | (i + 1 < request.size() ? request[i + 1] : 0));
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu);
  // Only the type is checked for IPv6: its checksum also covers both IP addresses, which the
  // builder isn't given.
  EXPECT_EQ(BuildEchoRequest(kFamilyIPv6, kTag, payload)[0], 128);
}

TEST(IcmpEcho, MatchesOnlyAnswersToOurRequest) {
  // An empty status means that the message isn't an answer to our request; 0 means a reply. A
  // reply must come from the target itself, while an error may come from any router as long as the
  // request it quotes has our tag and went to the target. Three bytes can't hold an IPv4 header,
  // so the truncated packet matches nothing.
  const struct {
    const char* name;
    address target;
    address source;
    Bytes message;
    std::optional<std::uint32_t> status;
  } cases[] = {
      {"v4 reply", kTarget4, kTarget4, Ipv4(kTarget4, kRouter4, Icmp(0, 0, kTag)), 0},
      {"v4 reply other id", kTarget4, kTarget4, Ipv4(kTarget4, kRouter4, Icmp(0, 0, {1, 7})), {}},
      {"v4 reply other seq", kTarget4, kTarget4, Ipv4(kTarget4, kRouter4, Icmp(0, 0, {0x1234, 8})), {}},
      {"v4 reply other host", kTarget4, kRouter4, Ipv4(kRouter4, kTarget4, Icmp(0, 0, kTag)), {}},
      {"v4 own request looped back", kTarget4, kTarget4, Ipv4(kTarget4, kTarget4, Icmp(8, 0, kTag)), {}},
      {"v4 truncated", kTarget4, kTarget4, Bytes{0x45, 0, 0}, {}},
      {"v4 host unreachable", kTarget4, kRouter4, Error4(3, 1, kTag, kTarget4), echo_status::kDestHostUnreachable},
      {"v4 net unreachable", kTarget4, kRouter4, Error4(3, 0, kTag, kTarget4), echo_status::kDestNetUnreachable},
      {"v4 ttl expired", kTarget4, kRouter4, Error4(11, 0, kTag, kTarget4), echo_status::kTtlExpiredTransit},
      {"v4 error about another request", kTarget4, kRouter4, Error4(3, 1, {0x1234, 9}, kTarget4), {}},
      {"v4 error about another host", kTarget4, kRouter4, Error4(3, 1, kTag, kRouter4), {}},
      {"v6 reply", kTarget6, kTarget6, Icmp(129, 0, kTag), 0},
      {"v6 reply other seq", kTarget6, kTarget6, Icmp(129, 0, {0x1234, 1}), {}},
      {"v6 reply other host", kTarget6, kRouter6, Icmp(129, 0, kTag), {}},
      {"v6 own request", kTarget6, kTarget6, Icmp(128, 0, kTag), {}},
      {"v6 no route", kTarget6, kRouter6, Error6(1, 0, kTag, kTarget6), echo_status::kDestNetUnreachable},
      {"v6 address unreachable", kTarget6, kRouter6, Error6(1, 3, kTag, kTarget6), echo_status::kDestHostUnreachable},
      {"v6 hop limit", kTarget6, kRouter6, Error6(3, 0, kTag, kTarget6), echo_status::kTtlExpiredTransit},
      {"v6 too big", kTarget6, kRouter6, Error6(2, 0, kTag, kTarget6), echo_status::kPacketTooBig},
      {"v6 error about another host", kTarget6, kRouter6, Error6(1, 3, kTag, kRouter6), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source is passed separately because an IPv6 message here carries no address of its
    // sender.
    EXPECT_EQ(MatchEchoResponse(c.target, kTag, c.source, c.message), c.status);
  }
}

}  // namespace
}  // namespace ip::detail
