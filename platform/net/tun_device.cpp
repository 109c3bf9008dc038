/*
 * Creates and removes persistent tun devices through ioctls on /dev/net/tun. Both operations use
 * Attach to bind a fresh descriptor to a device, then switch the persist flag through it; the
 * descriptor closes on return. Attaching makes a device that is missing, so removal looks the name
 * up first.
 */
#include "platform/net/tun_device.h"

#include "platform/net/link.h"
#include "platform/os/last_error.h"
#include "platform/os/unique_fd.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace platform::net {
namespace {

// Attaches a new descriptor to the device of that name (made when missing).
std::error_code Attach(std::string_view name, os::UniqueFd& fd, ifreq& request) {
  if (name.empty() || name.size() > kMaxLinkNameLength) return std::make_error_code(std::errc::invalid_argument);
  fd = os::UniqueFd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
  if (!fd) return os::ErrnoError();
  // The zeroed request supplies the NUL after the name, which memcpy does not copy.
  request = ifreq{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::memcpy(request.ifr_name, name.data(), name.size());
  if (::ioctl(fd.get(), TUNSETIFF, &request) != 0) return os::ErrnoError();
  return {};
}

}  // namespace

std::error_code CreatePersistentTun(std::string_view name_or_pattern, std::string& created_name) {
  os::UniqueFd fd;
  ifreq request{};
  if (const auto error = Attach(name_or_pattern, fd, request)) return error;
  if (::ioctl(fd.get(), TUNSETOWNER, 0UL) != 0 || ::ioctl(fd.get(), TUNSETPERSIST, 1UL) != 0) {
    return os::ErrnoError();
  }
  // TUNSETIFF writes the chosen name back into the request, so "vptun%d" may come back as
  // "vptun0".
  created_name.assign(request.ifr_name, ::strnlen(request.ifr_name, IFNAMSIZ));
  return {};
}

std::error_code RemovePersistentTun(std::string_view name) {
  // A pattern would make a new device rather than find one.
  if (!IsValidLinkName(name) || name.find('%') != std::string_view::npos) {
    return {ENODEV, std::system_category()};
  }
  std::uint32_t index = 0;
  if (const auto error = LinkIndex(name, index)) return error;
  os::UniqueFd fd;
  ifreq request{};
  if (const auto error = Attach(name, fd, request)) return error;
  // Clearing the flag deletes nothing by itself; the device goes when fd closes at return.
  if (::ioctl(fd.get(), TUNSETPERSIST, 0UL) != 0) return os::ErrnoError();
  return {};
}

}  // namespace platform::net
