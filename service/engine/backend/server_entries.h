#pragma once

#include "generated/quorvvpnlayer.pb.h"
#include "service/engine/core/server_entry.h"

#include <cstdint>
#include <string>

namespace Veilpath {

// The engine's server list from the back end's, in its order. A server
// whose host is not a valid host name is left out (and logged): its host
// would reach OpenVPN's command line. Texts lose their control characters.
ServerList BuildServerList(const google::protobuf::RepeatedPtrField<com::quorv::vpn::layer::proto::KWserver>& servers);

// The low 32 bits of a back-end server id, as server entries (and the wire
// record) keep it.
std::int32_t LowIdBits(std::int64_t id);

// The host name up to its first "."; the whole host when it has none.
std::wstring NameFromHost(const std::wstring& host);

// The location text up to its last ","; the whole text when it has none,
// and always for the optimal location (id 0).
std::wstring DisplayNameFromLocation(const std::wstring& location, std::int32_t id);

}  // namespace Veilpath
