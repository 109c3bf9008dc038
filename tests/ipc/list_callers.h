/*
 * Puts simultaneous load on the command interface through hand-written socket calls. Each thread
 * connects, opens a context with procedure 0 and then sends procedure 12 with that context in
 * every round, reading each reply to its end before the next call. Failures in the threads meet in
 * one shared flag, which is returned after all threads have been joined.
 */
#pragma once

#include "ipc/command_interface.h"
#include "platform/os/unique_fd.h"
#include "platform/rpc/frame.h"
#include "platform/rpc/socket_io.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace Veilpath::testing {

// Callers that ask for the longest list at once, `rounds` times each, over
// raw sockets whose replies are read into a fixed buffer: what the process
// holds afterwards is the service's.
inline bool AskForTheLongestListAtOnce(const std::filesystem::path& endpoint, int callers, int rounds) {
  // Atomic because the threads write it at the same time; it goes from true to false and is not
  // set back.
  std::atomic<bool> all_answered{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t) {
    // Capturing by reference is valid because the function joins the threads before its locals go
    // away.
    threads.emplace_back([&] {
      sockaddr_un address{};
      socklen_t length = 0;
      platform::os::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (platform::rpc::SocketAddress(endpoint, address, length) ||
          ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        all_answered = false;
        return;
      }
      std::array<std::uint8_t, 64 * 1024> buffer{};
      const auto call = [&](std::uint32_t procedure, const platform::rpc::ContextToken& context,
                            std::span<const std::uint8_t> payload) -> std::optional<platform::rpc::ReplyHeader> {
        const auto header = platform::rpc::EncodeCallHeader(
            {ipc::kServiceCommandInterfaceId, procedure, context, static_cast<std::uint32_t>(payload.size())});
        if (platform::rpc::WriteAll(socket.get(), header, platform::rpc::kNoDeadline) ||
            platform::rpc::WriteAll(socket.get(), payload, platform::rpc::kNoDeadline)) {
          return {};
        }
        std::array<std::uint8_t, platform::rpc::kReplyHeaderSize> reply_bytes{};
        // MSG_WAITALL makes the read wait for the full header. A closed connection or an error
        // gives another count and ends the call without a reply.
        if (::recv(socket.get(), reply_bytes.data(), reply_bytes.size(), MSG_WAITALL) != ssize_t{reply_bytes.size()}) {
          return {};
        }
        const auto reply = platform::rpc::DecodeReplyHeader(reply_bytes);
        // The payload is read off and thrown away in pieces of at most 64 KiB; a 100000-byte
        // payload needs at least two reads. Bytes left behind would be taken for the next reply's
        // header. A header that cannot be decoded leaves nothing to read and returns empty.
        for (std::size_t left = reply ? reply->payload_size : 0; left > 0;) {
          const auto got = ::recv(socket.get(), buffer.data(), std::min(left, buffer.size()), 0);
          if (got <= 0) return {};
          left -= static_cast<std::size_t>(got);
        }
        return reply;
      };
      const auto opened = call(0, {}, {});
      // The count is little-endian: 0x10 in the second byte is 16 * 256.
      const std::array<std::uint8_t, 4> longest = {0x00, 0x10, 0, 0};  // 4096
      for (int round = 0; opened && round < rounds; ++round) {
        const auto listed = call(12, opened->context, longest);
        // A failed round clears the flag but does not end the loop, so the remaining rounds still
        // put their load on the service.
        if (!listed || listed->kind != platform::rpc::ReplyKind::kReturned || listed->code != 0) all_answered = false;
      }
      // Without an opened context the loop is skipped, so its checks could not have reported this.
      if (!opened) all_answered = false;
    });
  }
  for (auto& thread : threads) thread.join();
  return all_answered;
}

}  // namespace Veilpath::testing
