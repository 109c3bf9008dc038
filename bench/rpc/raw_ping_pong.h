#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace bench {

// The baseline: a Unix stream socket at a file, a server thread that reads a
// request of `request` bytes and writes `reply` bytes back, and a client that
// does that round trip `rounds` times. The duration of each round trip.
std::vector<std::chrono::nanoseconds> RawPingPong(const std::filesystem::path& socket, std::size_t request,
                                                  std::size_t reply, int rounds);

}  // namespace bench
