/*
 * Looks a host up through the system resolver and maps its errors to the library's numbers. The
 * list is cleared first, so it is empty after a failure. Entries that don't convert to an address
 * are skipped.
 */
#include "kzr/ip/resolve.h"

#include "kzr/base/win32_error.h"
#include "kzr/ip/ip_status.h"
#include "platform/os/utf8.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace ip::winsock2 {
namespace {

struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

std::uint32_t ResultFromGai(int error) {
  switch (error) {
    case EAI_NONAME: return kHostNotFound;
    case EAI_AGAIN: return kTryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return kNoData;
    case EAI_FAMILY: return kFamilyNotSupported;
    case EAI_MEMORY: return kzr::win32::kNotEnoughMemory;
    // EAI_SYSTEM leaves the real cause in errno, so no other call may come between the lookup and
    // this read.
    case EAI_SYSTEM: return kzr::win32::FromErrno(errno);
    default: return kNoRecovery;
  }
}

}  // namespace

std::uint32_t getaddrinfo(const std::wstring& host, std::vector<address>& addresses) {
  addresses.clear();
  const std::string name = platform::os::Utf8FromWide(host);
  // The C call stops at the first NUL, so a name with one inside would be looked up only in part.
  if (name.empty() || name.find('\0') != std::string::npos) {
    return kzr::win32::kInvalidParameter;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;  // one entry per address, not one per socket type
  addrinfo* raw = nullptr;
  if (const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &raw); error != 0) {
    return ResultFromGai(error);
  }
  const std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    const auto value = platform::net::IpAddressFromSockaddr(entry->ai_addr);
    // The first occurrence stays, which keeps the resolver's order.
    if (value && std::find(addresses.begin(), addresses.end(), *value) == addresses.end()) {
      addresses.push_back(*value);
    }
  }
  return 0;
}

}  // namespace ip::winsock2
