#pragma once
// The one way to read a received backend or DNS-proxy message.
//
// Generated headers are included by their protoc output path under the build
// tree, e.g. #include "generated/quorvvpnlayer.pb.h".

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <string_view>

namespace backend_proto {

// Largest message accepted, the runtime's historical default limit.
inline constexpr std::size_t kMaxMessageSize = std::size_t{64} * 1024 * 1024;

// Replaces the message's contents with the parsed bytes. Fields the schema
// does not declare (unknown numbers, unregistered extension numbers, wrong
// wire types, enum values outside their set) are dropped at every level, so
// they are neither kept nor written out again. Returns false, leaving the
// message cleared, for input over kMaxMessageSize, malformed input, or a
// message type outside the backend schema. Empty input gives an all-default
// message.
[[nodiscard]] bool ParseMessage(google::protobuf::MessageLite& message, const void* data, std::size_t size);
[[nodiscard]] bool ParseMessage(google::protobuf::MessageLite& message, std::string_view bytes);

}  // namespace backend_proto
