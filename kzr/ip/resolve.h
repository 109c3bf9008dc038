#pragma once

#include "kzr/ip/address.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ip::winsock2 {

// Resolves a host name or address text to its IPv4 and IPv6 addresses, in
// the order the system resolver prefers, without repeats. 0 on success (the
// list may then be empty only if the resolver gave nothing); 87 for an empty
// name; 11001 unknown host, 11002 temporary failure, 11003 resolver failure,
// 11004 no address of a usable kind; 8 out of memory.
std::uint32_t getaddrinfo(const std::wstring& host, std::vector<address>& addresses);

}  // namespace ip::winsock2
