#include "platform/net/netlink_request.h"

#include "platform/os/unique_fd.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace platform::net {
namespace {

// Netlink pads headers and attributes to four bytes.
constexpr std::size_t Padded(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

std::error_code LastError() { return {errno, std::system_category()}; }

// Reads until the acknowledgement of sequence `sequence` arrives.
std::error_code AwaitAcknowledgement(int fd, std::uint32_t sequence) {
  std::array<std::byte, 8192> buffer{};
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LastError();
    const auto received = std::span(buffer).first(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= received.size();) {
      nlmsghdr header{};
      std::memcpy(&header, received.data() + at, sizeof header);
      if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > received.size()) {
        return std::make_error_code(std::errc::bad_message);
      }
      if (header.nlmsg_type == NLMSG_ERROR && header.nlmsg_seq == sequence) {
        if (header.nlmsg_len < Padded(sizeof header) + sizeof(nlmsgerr)) {
          return std::make_error_code(std::errc::bad_message);
        }
        nlmsgerr answer{};
        std::memcpy(&answer, received.data() + at + Padded(sizeof header), sizeof answer);
        return {-answer.error, std::system_category()};
      }
      at += Padded(header.nlmsg_len);
    }
  }
}

}  // namespace

NetlinkRequest::NetlinkRequest(std::uint16_t type, std::uint16_t flags, std::span<const std::byte> fixed) {
  nlmsghdr header{};
  header.nlmsg_type = type;
  header.nlmsg_flags = static_cast<std::uint16_t>(flags | NLM_F_REQUEST | NLM_F_ACK);
  header.nlmsg_seq = 1;
  Append(std::as_bytes(std::span(&header, 1)));
  Append(fixed);
}

void NetlinkRequest::Append(std::span<const std::byte> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  bytes_.resize(Padded(bytes_.size()));
}

void NetlinkRequest::AddAttribute(std::uint16_t type, std::span<const std::byte> value) {
  rtattr attribute{};
  attribute.rta_type = type;
  attribute.rta_len = static_cast<std::uint16_t>(RTA_LENGTH(value.size()));
  Append(std::as_bytes(std::span(&attribute, 1)));
  Append(value);
}

void NetlinkRequest::AddText(std::uint16_t type, std::string_view text) {
  std::vector<std::byte> value(text.size() + 1);
  std::memcpy(value.data(), text.data(), text.size());
  AddAttribute(type, value);
}

void NetlinkRequest::AddNumber(std::uint16_t type, std::uint32_t number) {
  AddAttribute(type, std::as_bytes(std::span(&number, 1)));
}

std::error_code NetlinkRequest::Send() const {
  const os::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd) return LastError();
  std::vector<std::byte> message = bytes_;
  const auto length = static_cast<std::uint32_t>(message.size());
  std::memcpy(message.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof length);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const ssize_t sent = ::sendto(fd.get(), message.data(), message.size(), 0,
                                reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  if (sent < 0) return LastError();
  return AwaitAcknowledgement(fd.get(), 1);
}

}  // namespace platform::net
