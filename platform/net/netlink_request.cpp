/*
 * Builds one netlink message in a byte vector, sends it on a socket of its own and reads the
 * kernel's answer to its end. The constructor lays down the netlink and family headers, and
 * attributes are appended behind them. Send and Dump differ in the flag they add and in whether a
 * handler sees the messages. The total length and that flag are set on a copy, so the built
 * request stays unchanged and can be sent again.
 */
#include "platform/net/netlink_request.h"

#include "platform/os/last_error.h"
#include "platform/os/unique_fd.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform::net {
namespace {

// One fixed number is enough, because each exchange opens a new socket and sends a single request
// on it.
constexpr std::uint32_t kSequence = 1;
constexpr std::size_t kReceiveBuffer = 32768;

// Reads the kernel's answer to request `sequence` until it ends: with the
// acknowledgement or error of a change (NLMSG_ERROR), or with the end of a
// dump (NLMSG_DONE). Every other message goes to `on_message`.
std::error_code ReadAnswer(int fd, std::uint32_t sequence, const NetlinkRequest::MessageHandler& on_message) {
  std::vector<std::byte> buffer(kReceiveBuffer);
  // A dump can take several datagrams with several messages in each: this loop receives datagrams,
  // the inner one walks their messages.
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os::ErrnoError();
    if (got == 0) return {EIO, std::system_category()};
    const auto received = std::span(buffer).first(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= received.size();) {
      nlmsghdr header{};
      std::memcpy(&header, received.data() + at, sizeof header);
      // A length below the header's size would make the body's size wrap around in the subtraction
      // below; one past the datagram would read beyond it.
      if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > received.size()) {
        return std::make_error_code(std::errc::bad_message);
      }
      const NetlinkMessage message{
          header.nlmsg_type,
          received.subspan(at + NetlinkAligned(sizeof header), header.nlmsg_len - NetlinkAligned(sizeof header))};
      if (header.nlmsg_seq == sequence && header.nlmsg_type == NLMSG_DONE) return {};
      if (header.nlmsg_seq == sequence && header.nlmsg_type == NLMSG_ERROR) {
        const auto answer = FixedPart<nlmsgerr>(message);
        if (!answer) return std::make_error_code(std::errc::bad_message);
        // The kernel sends a negated errno: -17 becomes 17 (EEXIST), and the 0 of a plain
        // acknowledgement becomes an error code that tests false.
        return {-answer->error, std::system_category()};
      }
      // The message's body points into `buffer`, which the next recv overwrites, so a handler has
      // to copy what it keeps.
      if (on_message) on_message(message);
      at += NetlinkAligned(header.nlmsg_len);
    }
  }
}

}  // namespace

NetlinkRequest::NetlinkRequest(std::uint16_t type, std::uint16_t flags, std::span<const std::byte> fixed) {
  nlmsghdr header{};
  header.nlmsg_type = type;
  header.nlmsg_flags = static_cast<std::uint16_t>(flags | NLM_F_REQUEST);
  // nlmsg_len stays 0 until Exchange, when the final size is known.
  header.nlmsg_seq = kSequence;
  Append(std::as_bytes(std::span(&header, 1)));
  Append(fixed);
}

void NetlinkRequest::Append(std::span<const std::byte> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  // Zero-pads to four bytes, so that the next piece starts where the kernel looks for it.
  bytes_.resize(NetlinkAligned(bytes_.size()));
}

void NetlinkRequest::AddAttribute(std::uint16_t type, std::span<const std::byte> value) {
  rtattr attribute{};
  attribute.rta_type = type;
  // Counts the attribute header and the value but not the padding: a 16-byte address gives 20. The
  // field has 16 bits, so a value may have at most 65531 bytes.
  attribute.rta_len = static_cast<std::uint16_t>(RTA_LENGTH(value.size()));
  Append(std::as_bytes(std::span(&attribute, 1)));
  Append(value);
}

void NetlinkRequest::AddText(std::uint16_t type, std::string_view text) {
  // The vector starts zeroed, so the extra byte is the closing NUL.
  std::vector<std::byte> value(text.size() + 1);
  std::memcpy(value.data(), text.data(), text.size());
  AddAttribute(type, value);
}

void NetlinkRequest::AddNumber(std::uint16_t type, std::uint32_t number) {
  AddAttribute(type, std::as_bytes(std::span(&number, 1)));
}

// Without NLM_F_ACK the kernel is silent about a change that succeeded, and ReadAnswer would wait
// on.
std::error_code NetlinkRequest::Send() const { return Exchange(NLM_F_ACK, {}); }

std::error_code NetlinkRequest::Dump(const MessageHandler& on_message) const {
  return Exchange(NLM_F_DUMP, on_message);
}

std::error_code NetlinkRequest::Exchange(std::uint16_t flags, const MessageHandler& on_message) const {
  const os::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd) return os::ErrnoError();
  std::vector<std::byte> message = bytes_;
  nlmsghdr header{};
  std::memcpy(&header, message.data(), sizeof header);
  header.nlmsg_len = static_cast<std::uint32_t>(message.size());
  header.nlmsg_flags = static_cast<std::uint16_t>(header.nlmsg_flags | flags);
  std::memcpy(message.data(), &header, sizeof header);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const ssize_t sent =
      ::sendto(fd.get(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  if (sent < 0) return os::ErrnoError();
  return ReadAnswer(fd.get(), kSequence, on_message);
}

}  // namespace platform::net
