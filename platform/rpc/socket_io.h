#pragma once

#include "platform/os/unique_fd.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

// Bounded I/O on the runtime's non-blocking Unix stream sockets. Every wait
// ends at its deadline with std::errc::timed_out; the end of the stream in
// the middle of a read is std::errc::connection_reset.
namespace platform::rpc {

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// Now plus `timeout`, kNoDeadline when that does not fit.
Deadline DeadlineAfter(std::chrono::milliseconds timeout);

// Buffers that one receive fills, or one send takes, one after the other.
using ReadPieces = std::span<const std::span<std::uint8_t>>;
using WritePieces = std::span<const std::span<const std::uint8_t>>;

// Data (or the end of the stream) is there to read.
std::error_code WaitReadable(int socket, Deadline deadline);
std::error_code ReadExact(int socket, std::span<std::uint8_t> out, Deadline deadline);
// Waits until data is there, then takes what came, up to the pieces' size,
// in one receive; `received` tells how much. For an answer that cannot have
// come yet: it waits before it tries.
std::error_code ReadAvailable(int socket, ReadPieces pieces, std::size_t& received, Deadline deadline);
// Reads until `out` holds `size` bytes; it grows only with what arrived (at
// most doubling, from 64 KiB): a size that is announced but never sent costs
// no memory.
std::error_code ReadGrowing(int socket, std::size_t size, std::vector<std::uint8_t>& out, Deadline deadline);
// Never raises SIGPIPE: a closed peer is std::errc::broken_pipe.
std::error_code WriteAll(int socket, std::span<const std::uint8_t> bytes, Deadline deadline);
// The pieces as one stream, in one send when the socket takes them at once.
std::error_code WriteAll(int socket, WritePieces pieces, Deadline deadline);

// Who is at the other end, as the kernel recorded it when the connection (or,
// for a client, the peer's listening socket) was made.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

std::error_code ReadPeerCredentials(int socket, PeerCredentials& out);

// The address of a socket file; std::errc::filename_too_long when it does not fit.
std::error_code SocketAddress(const std::filesystem::path& path, sockaddr_un& out, socklen_t& length);

// A non-blocking stream socket connected to the socket file at `endpoint`. A
// listener whose queue of waiting connections is full answers at once; this
// tries again until the deadline (std::errc::timed_out).
std::error_code ConnectStream(const std::filesystem::path& endpoint, Deadline deadline, platform::os::UniqueFd& out);

}  // namespace platform::rpc
