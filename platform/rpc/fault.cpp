/*
 * Turns fault numbers into std::error_code values of one category and gives them readable
 * messages. Both ways of making a code pass through FaultCode, so neither yields a code that reads
 * as success.
 */
#include "platform/rpc/fault.h"

#include <string>

namespace platform::rpc {
namespace {

class Category final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "rpc"; }
  [[nodiscard]] std::string message(int value) const override {
    // error_code stores an int, so a fault number above INT_MAX is held as a negative value:
    // 0xFFFFFFFF becomes -1. Casting back to 32 unsigned bits restores the number for the
    // comparison and for the text below.
    switch (static_cast<Fault>(static_cast<std::uint32_t>(value))) {
      case Fault::kAccessDenied: return "access denied";
      case Fault::kContextMismatch: return "context handle mismatch";
      case Fault::kUnknownInterface: return "unknown interface";
      case Fault::kServerTooBusy: return "server too busy";
      case Fault::kCallFailed: return "remote procedure call failed";
      case Fault::kProtocolError: return "protocol error";
      case Fault::kInvalidBound: return "array bounds are invalid";
      case Fault::kProcedureOutOfRange: return "procedure number out of range";
      case Fault::kEnumValueOutOfRange: return "enumeration value out of range";
      case Fault::kBadStubData: return "stub received bad data";
      case Fault::kNullContext: return "null context handle";
    }
    return "fault " + std::to_string(static_cast<std::uint32_t>(value));
  }
};

}  // namespace

// Error categories are compared by address, so callers that test for RpcCategory() depend on this
// being a single object.
const std::error_category& RpcCategory() noexcept {
  static const Category category;
  return category;
}

std::error_code make_error_code(Fault fault) noexcept { return FaultCode(static_cast<std::uint32_t>(fault)); }

std::error_code FaultCode(std::uint32_t code) noexcept {
  // A fault always reports a failure, whatever number a routine raised.
  if (code == 0) code = static_cast<std::uint32_t>(Fault::kCallFailed);
  return {static_cast<int>(code), RpcCategory()};
}

}  // namespace platform::rpc
