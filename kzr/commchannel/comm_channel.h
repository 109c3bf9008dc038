#pragma once

#include "kzr/commchannel/file_comm_stream.h"
#include "platform/os/event.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The download library: a GET of "https://" + an address without scheme
// ("host[:port]/path"), its body written to a file stream or handed to a
// callback with the progress. Every request verifies its peer and host name
// and runs within its bounds; setting the channel's cancel event ends it.
//
// Statuses: 0; the WinHTTP numbers of platform/http (12002 time-out, 12017
// cancelled, 12175 a refused certificate, 900001 an answer over its bound...);
// 0x80190000 + the status of an answer other than 200, whose body is not
// taken; 12006 for a scheme other than "https://"; a stream's or callback's
// own non-zero status, which stops the read.
namespace CommChannel {

inline constexpr std::uint32_t kHttpStatusBase = 0x80190000;
inline constexpr std::uint32_t kUnrecognizedScheme = 12006;
inline constexpr std::uint32_t kInvalidUrl = 12005;

inline constexpr std::uint32_t kModeStream = 1;
inline constexpr std::uint32_t kModeCallback = 2;

enum class ChunkKind : std::uint32_t { kData = 0, kEnded = 1 };

struct ChunkProgress {
  std::uint64_t received = 0;  // body bytes so far
  std::uint64_t total = 0;     // the announced length; 0 when unknown
};

// Mode 2's callback, on the reading thread: each chunk of data, then once
// kEnded (also after a failure) before the read returns. Non-zero stops the
// read, which then returns that status.
using ChunkCallback = std::function<std::uint32_t(ChunkKind kind, ChunkProgress progress,
                                                  std::span<const std::uint8_t> chunk, void* user_value)>;

// The bounds of one read.
struct ReadLimits {
  std::uint64_t max_bytes = 0;               // 0: none
  std::chrono::milliseconds connect{30000};  // the name look-up, and then the connection with TLS
  std::chrono::milliseconds idle{60000};     // without a byte either way
  std::chrono::milliseconds total{60000};    // the whole exchange
};

class CommParams {
 public:
  explicit CommParams(std::uint32_t read_mode) : mode(read_mode) {}

  std::uint32_t mode;
  ChunkCallback callback;  // mode 2
  void* user_value = nullptr;
  ReadLimits limits;
};

// What a channel trusts, and what ends its reads.
struct ChannelSettings {
  std::string ca_file;  // PEM roots the peer must chain to; empty: the system's
  std::shared_ptr<platform::os::Event> cancel;
};

class Channel {
 public:
  explicit Channel(ChannelSettings settings) : settings_(std::move(settings)) {}

  std::uint32_t Read(std::wstring_view address, OFileCommStream* stream, const CommParams& params);
  // The last read's status; 0 before any.
  [[nodiscard]] std::uint32_t LastStatus() const { return last_status_; }

 private:
  const ChannelSettings settings_;
  std::uint32_t last_status_ = 0;
};

}  // namespace CommChannel

// Opens a channel for the scheme "https://" (any other gives 12006 and no
// channel). `flags` is set to 0; `reserved` is 0.
std::uint32_t kzrOpenCommChannel(std::wstring_view scheme, std::unique_ptr<CommChannel::Channel>& channel,
                                 std::uint32_t& flags, std::uint32_t reserved, CommChannel::ChannelSettings settings);
// One GET of the address (no scheme): mode 1 into the open stream, mode 2 to
// the parameters' callback.
std::uint32_t kzrReadFromCommChannel(CommChannel::Channel& channel, std::wstring_view address,
                                     CommChannel::OFileCommStream* stream, const CommChannel::CommParams& params);
// Closes the channel: the status of its last read (6 without a channel);
// `pending` is set to 0, nothing being left in flight.
std::uint32_t kzrCloseCommChannel(std::unique_ptr<CommChannel::Channel>& channel, std::uint32_t& pending);
