/*
 * Runs one HTTPS GET at a time and passes the body, chunk by chunk, to a file stream or a
 * callback. Read checks the mode and address, fills in the request, and lets a sink take or refuse
 * each chunk while Perform runs; afterwards it merges the sink's reason, the transport error and
 * the HTTP status into one number. That number stays in the channel, where closing it picks it up.
 * The free functions at the end open, use and close such a channel.
 */
#include "kzr/commchannel/comm_channel.h"

#include "kzr/base/win32_error.h"
#include "kzr/commchannel/comm_address.h"
#include "platform/http/request.h"

#include <utility>

namespace CommChannel {
namespace {

constexpr std::uint32_t kHttpOk = 200;

// Checked before any network traffic: a stream must already be open, a callback must be set, and
// other mode numbers are refused.
bool KnownMode(const CommParams& params, const OFileCommStream* stream) {
  if (params.mode == kModeStream) return stream != nullptr && stream->IsOpen();
  return params.mode == kModeCallback && params.callback != nullptr;
}

platform::http::Timeouts TimeoutsOf(const ReadLimits& limits) {
  // Look-up and connection each get the full connect limit, so by default they may take 30 seconds
  // apiece, within the 60 seconds of the total.
  return {.resolve = limits.connect,
          .connect = limits.connect,
          .send = limits.idle,
          .receive = limits.idle,
          .total = limits.total};
}

}  // namespace

std::uint32_t Channel::Read(std::wstring_view address, OFileCommStream* stream, const CommParams& params) {
  if (!KnownMode(params, stream)) return last_status_ = kzr::win32::kInvalidParameter;
  const auto target = ParseCommAddress(address);
  if (!target) return last_status_ = kInvalidUrl;

  platform::http::Request request;
  request.host = target->host;
  request.port = target->port;
  request.path = target->path;
  request.secure = true;
  request.ca_file = settings_.ca_file;
  request.timeouts = TimeoutsOf(params.limits);
  request.max_answer_bytes = static_cast<std::size_t>(params.limits.max_bytes);
  request.cancel = settings_.cancel;

  std::uint32_t refused = 0;  // why the body was not taken
  ChunkProgress progress;
  // The sink holds references to locals of this call, so it must not be used after Read returns.
  request.body_sink = [&](const platform::http::BodyChunk& chunk) {
    // An error page never reaches the file or the callback.
    if (chunk.status != kHttpOk) {
      // A 404 becomes 0x80190000 + 0x194 = 0x80190194.
      refused = kHttpStatusBase + chunk.status;
      return false;
    }
    // Kept outside the sink so that the closing kEnded call can report the counts of the last
    // chunk.
    progress = {chunk.received, chunk.total};
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(chunk.bytes.data()), chunk.bytes.size());
    refused = params.mode == kModeStream ? stream->Write(bytes)
                                         : params.callback(ChunkKind::kData, progress, bytes, params.user_value);
    return refused == 0;
  };
  const auto result = platform::http::Perform(request);
  std::uint32_t status = kzr::win32::kSuccess;
  // Tested first because stopping the sink may make Perform report an error as well, which would
  // hide the stream's or callback's own reason.
  if (refused != 0) {
    status = refused;
  } else if (!result.ok()) {
    status = static_cast<std::uint32_t>(result.error.value());
  } else if (result.status != kHttpOk) {
    // An answer without a body may never reach the sink, so its status is checked here as well.
    status = kHttpStatusBase + result.status;
  }
  // The result of this last call is ignored. Reads refused above for their mode or address return
  // before it.
  if (params.mode == kModeCallback) params.callback(ChunkKind::kEnded, progress, {}, params.user_value);
  return last_status_ = status;
}

}  // namespace CommChannel

std::uint32_t kzrOpenCommChannel(std::wstring_view scheme, std::unique_ptr<CommChannel::Channel>& channel,
                                 std::uint32_t& flags, std::uint32_t, CommChannel::ChannelSettings settings) {
  flags = 0;
  // Dropped before the scheme is checked, so a refused open leaves the caller without a channel,
  // not with the old one.
  channel.reset();
  // Plain HTTP would let anyone on the way hand over an older signed file or hide an update.
  if (scheme != L"https://") return CommChannel::kUnrecognizedScheme;
  channel = std::make_unique<CommChannel::Channel>(std::move(settings));
  return kzr::win32::kSuccess;
}

std::uint32_t kzrReadFromCommChannel(CommChannel::Channel& channel, std::wstring_view address,
                                     CommChannel::OFileCommStream* stream, const CommChannel::CommParams& params) {
  return channel.Read(address, stream, params);
}

std::uint32_t kzrCloseCommChannel(std::unique_ptr<CommChannel::Channel>& channel, std::uint32_t& pending) {
  pending = 0;
  if (!channel) return kzr::win32::kInvalidHandle;
  // Read before the reset destroys the channel; a second close finds none and returns 6.
  const std::uint32_t status = channel->LastStatus();
  channel.reset();
  return status;
}
