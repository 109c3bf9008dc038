/*
 * Sends echo requests over a raw ICMP socket and waits for what answers them. ping opens one
 * EchoSocket for the whole call; each Echo sends a freshly tagged request, then polls until
 * Receive finds a match or the deadline passes. A raw socket also sees ICMP traffic meant for
 * other programs, so the kernel filter narrows it by type and MatchEchoResponse by target and tag.
 * Return values report local failures, while timeouts and ICMP errors go into the reply's status.
 */
#include "kzr/ip/ping.h"

#include "kzr/base/win32_error.h"
#include "kzr/ip/icmp_echo.h"
#include "kzr/ip/ip_status.h"
#include "platform/os/unique_fd.h"

#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace ip::hlpapi {
namespace {

using Clock = std::chrono::steady_clock;
using kzr::win32::FromErrno;

// The payload the system's own ping sends.
constexpr std::string_view kPayload = "abcdefghijklmnopqrstuvwabcdefghi";

// Shared by all threads and wraps from 65535 to 0. A late answer to the previous request carries
// another sequence, so it isn't taken for the current one.
std::uint16_t NextSequence() {
  static std::atomic<std::uint16_t> sequence{0};
  return ++sequence;
}

// A random identifier per call keeps concurrent pings (threads, processes)
// from taking each other's replies.
std::uint16_t RandomIdentifier() {
  std::uint16_t value = 0;
  // Without random bytes, the low 16 bits of the clock serve instead.
  if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<std::uint16_t>(Clock::now().time_since_epoch().count());
  }
  return value;
}

// Lets through only echo replies and the errors that can quote a request.
bool FilterIcmp(int fd, bool ipv6) {
  if (!ipv6) {
    icmp_filter filter{};
    // In this filter too a set bit blocks its type, hence the inversion.
    filter.data =
        ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
    return ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
  }
  icmp6_filter filter{};
  for (auto& word : filter.icmp6_filt) word = ~0u;  // a set bit blocks the type
  for (const int type :
       {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB}) {
    // The types are spread over 32-bit words: echo reply, 129, is word 129 >> 5 = 4, bit 129 & 31
    // = 1.
    filter.icmp6_filt[type >> 5] &= ~(1u << (type & 31));
  }
  return ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) == 0;
}

class EchoSocket {
 public:
  explicit EchoSocket(const address& target) : target_(target) {
    const bool ipv6 = target.family == kFamilyIPv6;
    fd_.Reset(
        ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC, ipv6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
    // The validity test comes first, so the filter is never set on a failed socket and errno
    // belongs to whichever call failed.
    if (!fd_.valid() || !FilterIcmp(fd_.get(), ipv6)) error_ = FromErrno(errno);
  }

  std::uint32_t error() const { return error_; }

  // One echo: 0 with the outcome in the reply, or a Win32 number.
  std::uint32_t Echo(std::uint32_t timeout_ms, echo_reply& reply) {
    const detail::EchoTag tag{RandomIdentifier(), NextSequence()};
    const auto request = detail::BuildEchoRequest(
        target_.family, tag, {reinterpret_cast<const std::uint8_t*>(kPayload.data()), kPayload.size()});
    sockaddr_storage to{};
    const auto to_length = platform::net::SockaddrFromIpAddress(target_, to);
    const auto sent_at = Clock::now();
    // Timed out is the outcome until something arrives, so a timeout_ms of 0 sends the request and
    // reports 11010 without polling.
    reply = {target_, echo_status::kRequestTimedOut, 0};
    if (::sendto(fd_.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), to_length) < 0) {
      // No route: the kernel answers at once, as a router would.
      if (errno != ENETUNREACH && errno != EHOSTUNREACH) return FromErrno(errno);
      reply.status = errno == ENETUNREACH ? echo_status::kDestNetUnreachable : echo_status::kDestHostUnreachable;
      return 0;
    }
    // One fixed deadline keeps unrelated messages from extending the wait.
    const auto deadline = sent_at + std::chrono::milliseconds(timeout_ms);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
      // Rounded up, because 0.4 ms cut down to 0 would make poll return at once and end the wait
      // early.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      pollfd entry{fd_.get(), POLLIN, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(wait.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return FromErrno(errno);
      if (ready == 0) break;
      if (Receive(tag, sent_at, reply)) break;
    }
    return 0;
  }

 private:
  // True when the message read answers our request.
  bool Receive(detail::EchoTag tag, Clock::time_point sent_at, echo_reply& reply) {
    std::uint8_t buffer[2048];
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    const auto got =
        ::recvfrom(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
    // Data that poll announced can be gone by now, so the read doesn't block; false sends Echo
    // back to its deadline loop.
    if (got <= 0) return false;
    const auto source = platform::net::IpAddressFromSockaddr(reinterpret_cast<const sockaddr*>(&from));
    if (!source) return false;
    const auto status = detail::MatchEchoResponse(target_, tag, *source, {buffer, static_cast<std::size_t>(got)});
    if (!status) return false;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent_at);
    reply = {*source, *status, static_cast<std::uint32_t>(elapsed.count())};
    return true;
  }

  address target_;
  platform::os::UniqueFd fd_;
  std::uint32_t error_ = 0;
};

}  // namespace

std::uint32_t ping(const address& target, std::uint32_t requests, echo_reply& reply, std::uint32_t timeout_ms) {
  if (requests == 0 || (target.family != kFamilyIPv4 && target.family != kFamilyIPv6)) {
    return kzr::win32::kInvalidParameter;
  }
  EchoSocket socket(target);
  if (socket.error() != 0) return socket.error();
  for (std::uint32_t i = 0; i < requests; ++i) {
    if (const auto result = socket.Echo(timeout_ms, reply); result != 0) return result;
    // Only a real reply stops the series. An ICMP error or a timeout uses up one request, and the
    // next echo overwrites the reply.
    if (reply.status == echo_status::kSuccess) break;
  }
  return 0;
}

}  // namespace ip::hlpapi
