#pragma once
// Seam between the hand-written parse entry point and the code that
// drop_undeclared_generator writes from the schema files.

#include <google/protobuf/message_lite.h>

namespace backend_proto {

// Removes, from the message and every present sub-message and message-typed
// extension, what the runtime kept of fields the schema does not declare.
// Returns false for a message type that is not part of the backend schema.
bool DropUndeclaredFields(google::protobuf::MessageLite& message);

}  // namespace backend_proto
