// The backend's answers through the one parse entry point: the first byte
// picks the message type. What survives a parse must be a fixed point, so a
// second parse of its bytes writes the same bytes: nothing undeclared is
// kept at any depth, and nothing kept is lost.
#include "generated/httpdnsproxy.pb.h"
#include "generated/parse_message.h"
#include "generated/quorvvpnlayer.pb.h"
#include "generated/quorvvpnwindowslayer.pb.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

namespace layer = com::quorv::vpn::layer::proto;
namespace dnsproxy = com::quorv::httpdnsproxy::proto;

std::unique_ptr<google::protobuf::MessageLite> MakeMessage(std::uint8_t kind) {
  switch (kind % 4) {
    case 0: return std::make_unique<layer::VeilpathResponse>();
    case 1: return std::make_unique<layer::VPNconfig>();
    case 2: return std::make_unique<layer::VPNstatus>();
    default: return std::make_unique<dnsproxy::ResolveResponse>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto message = MakeMessage(data[0]);
  if (!backend_proto::ParseMessage(*message, data + 1, size - 1)) return 0;
  const std::string first = message->SerializeAsString();
  const auto again = MakeMessage(data[0]);
  if (!backend_proto::ParseMessage(*again, first)) std::abort();
  if (again->SerializeAsString() != first) std::abort();
  return 0;
}
