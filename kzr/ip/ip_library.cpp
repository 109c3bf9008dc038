/*
 * Keeps a mutex-guarded count of library opens and answers the other start and stop calls with
 * plain success. The count doesn't gate anything here: whether ICMP can be used is found by trying
 * to open a raw socket.
 */
#include "kzr/ip/ip_library.h"

#include "kzr/ip/ip_status.h"
#include "platform/os/unique_fd.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>

namespace ip {
namespace {

struct OpenCount {
  std::mutex mutex;
  int count = 0;
};

OpenCount& Library() {
  static OpenCount library;
  return library;
}

}  // namespace

std::uint32_t lib::init() {
  auto& library = Library();
  const std::lock_guard lock(library.mutex);
  ++library.count;
  return 0;
}

std::uint32_t lib::free() {
  auto& library = Library();
  const std::lock_guard lock(library.mutex);
  // Tested before the decrement, so an extra free fails and leaves the count at 0 instead of -1.
  if (library.count == 0) return kNotInitialised;
  --library.count;
  return 0;
}

std::uint32_t winsock2::start() { return 0; }
std::uint32_t winsock2::cleanup() { return 0; }

std::uint32_t hlpapi::load() { return 0; }
std::uint32_t hlpapi::free() { return 0; }

bool hlpapi::can_be_used() {
  const platform::os::UniqueFd probe(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  return probe.valid();
}

}  // namespace ip
