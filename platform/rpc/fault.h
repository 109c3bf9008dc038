#pragma once

#include <cstdint>
#include <exception>
#include <system_error>

// Why a call did not return: the faults the runtime raises to a caller, under
// the numbers the system's RPC runtime uses for them. A fault reaches the
// calling program as a std::error_code of RpcCategory().
namespace platform::rpc {

enum class Fault : std::uint32_t {
  kAccessDenied = 5,            // the caller may not use this endpoint
  kContextMismatch = 6,         // a context token that is closed, forged or another connection's
  kUnknownInterface = 1717,     // no interface with that id and version here
  kServerTooBusy = 1723,        // the endpoint serves as many connections as it may
  kCallFailed = 1726,           // the server routine raised
  kProtocolError = 1728,        // the bytes are not a call or reply frame
  kInvalidBound = 1734,         // a payload or array larger than the procedure allows
  kProcedureOutOfRange = 1745,  // no procedure with that number (reserved numbers included)
  kEnumValueOutOfRange = 1781,  // an enum16 outside 0..32767
  kBadStubData = 1783,          // a payload that does not decode as the procedure's parameters
  kNullContext = 1775,          // a procedure that needs a context was called without one
};

const std::error_category& RpcCategory() noexcept;

std::error_code make_error_code(Fault fault) noexcept;

// A fault code received or raised: any 32-bit number, known above or not
// (0, which would read as success, counts as kCallFailed).
std::error_code FaultCode(std::uint32_t code) noexcept;

// Thrown by a server routine to end its call with a fault of this code.
class RaisedFault : public std::exception {
 public:
  explicit RaisedFault(std::uint32_t code) noexcept : code_(code) {}
  explicit RaisedFault(Fault fault) noexcept : code_(static_cast<std::uint32_t>(fault)) {}
  [[nodiscard]] std::uint32_t code() const noexcept { return code_; }
  [[nodiscard]] const char* what() const noexcept override { return "RPC fault raised by a server routine"; }

 private:
  std::uint32_t code_;
};

}  // namespace platform::rpc

template <>
struct std::is_error_code_enum<platform::rpc::Fault> : std::true_type {};
