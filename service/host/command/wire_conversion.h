#pragma once

#include "ipc/records.h"
#include "service/engine/core/server_entry.h"
#include "service/engine/core/service_status.h"

#include <vector>

// The engine's records in their wire form and back.
namespace Veilpath {

// Texts cut to their array (127 characters, 7 for the code); the ports and
// the expiry do not travel.
ipc::ServerWireRecord ToWire(const ServerEntry& entry);
// A whole list, in its order.
std::vector<ipc::ServerWireRecord> ToWire(const ServerList& servers);
// Texts up to their terminator, never beyond their array; no ports, expiry 0.
ServerEntry FromWire(const ipc::ServerWireRecord& record);

// The reserved block zero, the address cut to 41 characters, the client GUID
// to 39 bytes.
ipc::ServiceStatusRecord BuildServiceStatusRecord(const ServiceStatus& status);

}  // namespace Veilpath
