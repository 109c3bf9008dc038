// Records as they arrive from the other program: a server record taken into
// an engine entry and written back settles at once (an unterminated array
// loses its last unit the first time, nothing after), and a status record's
// texts stay inside their arrays.
#include "ipc/records.h"
#include "service/host/command/wire_conversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span input(data, size);
  if (size >= sizeof(ipc::ServerWireRecord)) {
    const auto record = ipc::RecordFromBytes<ipc::ServerWireRecord>(input.first<sizeof(ipc::ServerWireRecord)>());
    const auto settled = Veilpath::FromWire(Veilpath::ToWire(Veilpath::FromWire(record)));
    if (Veilpath::FromWire(Veilpath::ToWire(settled)) != settled) std::abort();
  }
  if (size >= sizeof(ipc::ServiceStatusRecord)) {
    const auto status = ipc::RecordFromBytes<ipc::ServiceStatusRecord>(input.first<sizeof(ipc::ServiceStatusRecord)>());
    if (ipc::GetNarrowText(status.ClientGuid).size() > sizeof(status.ClientGuid)) std::abort();
    if (ipc::GetText(status.ConnectedAddress).size() > std::size(status.ConnectedAddress)) std::abort();
  }
  return 0;
}
