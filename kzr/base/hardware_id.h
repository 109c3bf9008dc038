#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

// The machine's identity as the base library reports it. Both values are
// derived from the systemd machine id with HMAC-SHA256 under fixed labels of
// our own, so the raw machine id never leaves this module and other programs
// that use the machine id cannot be correlated with ours.
namespace kzr::base {

// 16 bytes in RFC 4122 byte order, marked as a version-4 UUID (the way systemd
// marks its application-specific ids) so that it formats as a UUID.
using HardwareGuid = std::array<std::uint8_t, 16>;
// 32 bytes; shown as 64 hexadecimal characters by the callers.
using HardwareIdBytes = std::array<std::uint8_t, 32>;

inline constexpr const char* kMachineIdFile = "/etc/machine-id";

// 0 on success; 2 when the machine-id file is missing, 13 when it does not
// hold 32 hexadecimal digits, another Win32 number when it cannot be read.
// The outputs are written only on success.
int GetHardwareId(HardwareGuid& guid, HardwareIdBytes& id);

// As GetHardwareId, reading the machine id from the given file.
int GetHardwareIdFrom(const std::filesystem::path& machine_id_file, HardwareGuid& guid, HardwareIdBytes& id);

}  // namespace kzr::base
