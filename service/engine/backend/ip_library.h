#pragma once

#include "kzr/ip/address.h"
#include "kzr/ip/ping.h"
#include "platform/os/wait.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veilpath {

// The parts of the IP library that the ping thread uses, so that tests can
// script replies. Results are the library's: 0 on success.
class IpLibrary {
 public:
  virtual ~IpLibrary() = default;

  virtual std::uint32_t StartWinsock() = 0;
  virtual std::uint32_t CleanupWinsock() = 0;
  virtual std::uint32_t LoadHelper() = 0;
  virtual std::uint32_t FreeHelper() = 0;
  virtual bool HelperCanBeUsed() = 0;
  // Gives up with kLookUpAbandoned as soon as one of `stops` is set, whatever
  // the name servers do.
  virtual std::uint32_t Resolve(const std::wstring& host, std::vector<ip::address>& addresses,
                                const platform::os::WaitList& stops) = 0;
  // One echo request.
  virtual std::uint32_t Ping(const ip::address& target, ip::hlpapi::echo_reply& reply) = 0;
};

// WSAEINTR: the look-up was left to finish on its own.
inline constexpr std::uint32_t kLookUpAbandoned = 10004;

// The real library. One echo waits at most 2 s and a look-up no longer than
// its stops allow, so that a ping thread ends within the engine's shutdown bound.
std::shared_ptr<IpLibrary> SystemIpLibrary();

}  // namespace Veilpath
