/*
 * Records the frames that cross one network link and picks out those that show traffic outside a
 * tunnel. LinkCapture collects raw Ethernet frames; LeakIn reads the type field of one frame and
 * hands the rest to the IPv4 or IPv6 check, which returns a text for a leak and an empty string
 * otherwise. The two senders at the end produce the traffic that such a check looks for: a
 * hand-built DNS query and an IPv6 connection attempt.
 */
#include "tests/service/host/main/link_capture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Veilpath::testing {
namespace {

// Two 6-byte hardware addresses and a 2-byte type.
constexpr std::size_t kEthernetHeader = 14;
constexpr std::uint16_t kDnsPort = 53;

// Reads a big-endian number: the bytes 0x00 0x35 give 53. The casts matter because char may be
// signed, and a byte above 0x7F would otherwise spread its sign over the result. The caller must
// make sure that at + 1 lies inside `bytes`.
std::uint16_t Read16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) |
                                    static_cast<std::uint8_t>(bytes[at + 1]));
}

std::string AddressText(int family, const char* bytes) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  ::inet_ntop(family, bytes, text.data(), text.size());
  return text.data();
}

bool LinkLocalOrMulticast(const std::uint8_t* address) {
  const bool unspecified = std::all_of(address, address + 16, [](std::uint8_t byte) { return byte == 0; });
  // Besides the all-zero address this accepts ff00::/8 and fe80::/10. The mask 0xC0 keeps the top
  // two bits of the second byte, so fe80 to febf match (0xBF & 0xC0 is 0x80) and fec0 does not.
  return unspecified || address[0] == 0xFF || (address[0] == 0xFE && (address[1] & 0xC0) == 0x80);
}

std::string Ipv4Leak(std::string_view packet) {
  if (packet.size() < 20) return {};
  // The low half of the first byte counts 32-bit words: 0x45 gives 5 x 4 = 20 bytes. Options make
  // the header longer, so the ports cannot be read at a fixed offset.
  const std::size_t header = (static_cast<std::uint8_t>(packet[0]) & 0x0F) * 4U;
  const auto protocol = static_cast<std::uint8_t>(packet[9]);
  // UDP and TCP both begin with the source and destination ports, so four bytes past the header
  // are enough for either.
  if ((protocol != IPPROTO_UDP && protocol != IPPROTO_TCP) || packet.size() < header + 4) return {};
  if (Read16(packet, header) != kDnsPort && Read16(packet, header + 2) != kDnsPort) return {};
  return "DNS " + AddressText(AF_INET, packet.data() + 12) + " -> " + AddressText(AF_INET, packet.data() + 16);
}

std::string Ipv6Leak(std::string_view packet) {
  if (packet.size() < 40) return {};
  const auto* source = reinterpret_cast<const std::uint8_t*>(packet.data() + 8);
  const auto* destination = reinterpret_cast<const std::uint8_t*>(packet.data() + 24);
  // Both ends must stay on the link. A global source that sends to a multicast group is still
  // reported.
  if (LinkLocalOrMulticast(source) && LinkLocalOrMulticast(destination)) return {};
  return "IPv6 " + AddressText(AF_INET6, packet.data() + 8) + " -> " + AddressText(AF_INET6, packet.data() + 24);
}

}  // namespace

LinkCapture::LinkCapture(const std::string& link)
    : socket_(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL))) {
  const unsigned index = ::if_nametoindex(link.c_str());
  if (!socket_ || index == 0) throw std::runtime_error("no capture on " + link);
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = static_cast<int>(index);
  // Binding to the interface index limits the socket to this link; unbound, it would take frames
  // from every link in the namespace.
  if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("no capture on " + link);
  }
}

// The quiet time starts anew after each frame, so steady traffic keeps this running for longer
// than `quiet`. A timeout or an error from poll ends the loop.
std::vector<std::string> LinkCapture::Collect(std::chrono::milliseconds quiet) const {
  std::vector<std::string> frames;
  pollfd entry{socket_.get(), POLLIN, 0};
  while (::poll(&entry, 1, static_cast<int>(quiet.count())) == 1) {
    std::array<char, 65536> buffer{};
    const auto got = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got > 0) frames.emplace_back(buffer.data(), static_cast<std::size_t>(got));
  }
  return frames;
}

std::string LeakIn(std::string_view frame) {
  if (frame.size() < kEthernetHeader) return {};
  const auto packet = frame.substr(kEthernetHeader);
  switch (Read16(frame, 12)) {
    case ETHERTYPE_IP: return Ipv4Leak(packet);
    case ETHERTYPE_IPV6: return Ipv6Leak(packet);
    default: return {};
  }
}

void SendDnsQuery(const std::string& server, const std::string& name) {
  // Header: id, recursion desired, one question; then the name and type A, class IN.
  std::string query("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  std::size_t start = 0;
  // Writes each label behind its length: "stats.test" becomes 5 "stats" 4 "test". The last label
  // has no dot, so min puts its end at the size, 10; start then becomes 11 and the loop ends.
  while (start <= name.size()) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    query.push_back(static_cast<char>(dot - start));
    query.append(name, start, dot - start);
    start = dot + 1;
  }
  // The first zero byte ends the name. The length is given because the text contains zero bytes
  // and would otherwise count as empty.
  query.append("\x00\x00\x01\x00\x01", 5);

  sockaddr_storage address{};
  socklen_t length = 0;
  // Both pointers view the same zeroed storage; the family of whichever address parses is set, and
  // the socket below is created from it. Text that is neither IPv4 nor IPv6 sends nothing.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, server.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(kDnsPort);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, server.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(kDnsPort);
    length = sizeof *v6;
  } else {
    return;
  }
  const platform::os::UniqueFd socket(::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ::sendto(socket.get(), query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&address), length);
}

void TryIpv6Connect(const std::string& address, int port) {
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET6, address.c_str(), &target.sin6_addr) != 1) return;
  const platform::os::UniqueFd socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
  // The connect returns at once on a non-blocking socket. This keeps the socket open until the
  // attempt is settled or 300 ms have passed, since closing it straight away could end the attempt
  // before a packet left.
  pollfd entry{socket.get(), POLLOUT, 0};
  ::poll(&entry, 1, 300);
}

}  // namespace Veilpath::testing
