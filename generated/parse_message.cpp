#include "generated/parse_message.h"

#include "generated/drop_undeclared_fields.h"

#include <limits>

namespace backend_proto {

static_assert(kMaxMessageSize <= static_cast<std::size_t>(std::numeric_limits<int>::max()));

bool ParseMessage(google::protobuf::MessageLite& message, const void* data, std::size_t size) {
  // This is the only caller of the runtime's parser: nothing else may see a
  // message that still carries undeclared fields.
  const bool parsed =
      size <= kMaxMessageSize && message.ParseFromArray(data, static_cast<int>(size)) && DropUndeclaredFields(message);
  if (!parsed) message.Clear();
  return parsed;
}

bool ParseMessage(google::protobuf::MessageLite& message, std::string_view bytes) {
  return ParseMessage(message, bytes.data(), bytes.size());
}

}  // namespace backend_proto
