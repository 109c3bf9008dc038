#pragma once

#include "platform/os/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

namespace bench {

// The baseline: a Unix stream socket at a file, a server thread that reads a
// request of `request` bytes and writes `reply` bytes back, and a client that
// makes that round trip, one at a time, with the runtime's own socket reads
// and writes.
class RawPingPong {
 public:
  RawPingPong(const std::filesystem::path& socket, std::size_t request, std::size_t reply);
  // Ends the server thread and removes the socket file.
  ~RawPingPong();
  RawPingPong(const RawPingPong&) = delete;
  RawPingPong& operator=(const RawPingPong&) = delete;

  // One round trip; false when it failed.
  bool Round();

 private:
  const std::filesystem::path path_;
  platform::os::UniqueFd client_;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> in_;
  std::thread server_;
};

}  // namespace bench
