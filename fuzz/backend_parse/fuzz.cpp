// Every message the back end, its controller and the DNS proxy send, through
// the one parse entry point (the first byte picks the message type). What a
// parse keeps is written out again and read field by field against the
// schema's own table: no undeclared number, wire type or enum value is left
// at any depth. A second parse of those bytes writes the same bytes, so
// nothing kept is lost either.
#include "generated/controllercalls.pb.h"
#include "generated/declared_fields.h"
#include "generated/httpdnsproxy.pb.h"
#include "generated/parse_message.h"
#include "generated/quorvvpnlayer.pb.h"
#include "generated/quorvvpnwindowslayer.pb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace layer = com::quorv::vpn::layer::proto;
namespace dnsproxy = com::quorv::httpdnsproxy::proto;
namespace controller = com::quorv::kw::controller::proto;

using Factory = std::function<std::unique_ptr<google::protobuf::MessageLite>()>;

template <typename Message>
Factory Make() {
  return [] { return std::make_unique<Message>(); };
}

// The answers: /W/getVeilpath, /W/getSettings, /W/getConfig, /W/getStatus,
// the DNS proxy's, and the controller's.
const Factory kAnswers[] = {
    Make<layer::VeilpathResponse>(),
    Make<layer::VPNsettings>(),
    Make<layer::VPNconfig>(),
    Make<layer::VPNstatus>(),
    Make<dnsproxy::ResolveResponse>(),
    Make<controller::GetCredentialsResponse>(),
    Make<controller::GetConfigurationResponse>(),
    Make<controller::IsInVpnTunnelResponse>(),
    Make<controller::GetGatewayPoolsResponse>(),
};

const backend_proto::DeclaredField* Find(std::string_view message, std::uint64_t number) {
  const auto fields = backend_proto::DeclaredFields();
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
    return field.message == message && field.number == number;
  });
  return found == fields.end() ? nullptr : &*found;
}

// Reads serialized bytes; any shortfall is a broken writer.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool AtEnd() const { return bytes_.empty(); }
  std::uint64_t Varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const auto byte = static_cast<std::uint8_t>(Take(1).front());
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
    std::abort();
  }
  std::string_view Take(std::size_t count) {
    if (count > bytes_.size()) std::abort();
    const auto taken = bytes_.substr(0, count);
    bytes_.remove_prefix(count);
    return taken;
  }

 private:
  std::string_view bytes_;
};

bool IsDeclaredValue(const backend_proto::DeclaredField& field, std::uint64_t value) {
  if (field.enum_values.empty()) return true;
  const auto number = static_cast<std::int32_t>(value);
  return std::find(field.enum_values.begin(), field.enum_values.end(), number) != field.enum_values.end();
}

// Aborts on anything the schema does not declare for `message`, at any depth.
void CheckOnlyDeclared(std::string_view message, std::string_view bytes) {
  Reader reader(bytes);
  while (!reader.AtEnd()) {
    const std::uint64_t tag = reader.Varint();
    const auto wire_type = static_cast<std::uint32_t>(tag & 7);
    const auto* field = Find(message, tag >> 3);
    if (field == nullptr) std::abort();
    const bool packed =
        wire_type == 2 && field->repeated && (field->wire_type == 0 || field->wire_type == 1 || field->wire_type == 5);
    if (wire_type != field->wire_type && !packed) std::abort();
    switch (wire_type) {
      case 0:
        if (!IsDeclaredValue(*field, reader.Varint())) std::abort();
        break;
      case 1: reader.Take(8); break;
      case 5: reader.Take(4); break;
      case 2: {
        const std::string_view content = reader.Take(reader.Varint());
        if (!field->message_type.empty()) CheckOnlyDeclared(field->message_type, content);
        if (packed && field->wire_type == 0) {
          Reader elements(content);
          while (!elements.AtEnd()) {
            if (!IsDeclaredValue(*field, elements.Varint())) std::abort();
          }
        }
        break;
      }
      default: std::abort();  // the schema has no groups
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Factory& make = kAnswers[data[0] % std::size(kAnswers)];
  const auto message = make();
  if (!backend_proto::ParseMessage(*message, data + 1, size - 1)) return 0;
  const std::string first = message->SerializeAsString();
  CheckOnlyDeclared(message->GetTypeName(), first);
  const auto again = make();
  if (!backend_proto::ParseMessage(*again, first)) std::abort();
  if (again->SerializeAsString() != first) std::abort();
  return 0;
}
