/*
 * Derives two identifiers from the machine-id file. The text is read with a size limit, parsed
 * into 16 bytes, and run through HMAC-SHA256 once per label. The same file therefore gives the
 * same id and GUID on every call, and the outputs are assigned after both derivations have
 * succeeded.
 */
#include "kzr/base/hardware_id.h"

#include "kzr/base/win32_error.h"
#include "platform/os/hex.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace kzr::base {
namespace {

using kzr::win32::kGenFailure;
using kzr::win32::kInvalidData;
using kzr::win32::kSuccess;

using MachineId = std::array<std::uint8_t, 16>;
using Sha256 = std::array<std::uint8_t, 32>;

// Changing a label changes every id reported so far: they are fixed for good.
constexpr std::string_view kIdLabel = "Veilpath hardware id v1";
// A label of its own makes the GUID differ from the first bytes of the id.
constexpr std::string_view kGuidLabel = "Veilpath hardware guid v1";

constexpr std::size_t kMaxFileBytes = 128;

// The file holds 32 hexadecimal digits and a line end; "uninitialized" (first
// boot) and an all-zero id are not an identity.
std::optional<MachineId> ParseMachineId(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // Trimming touches the end alone, so leading blanks count towards the 32 and are not skipped.
  // "uninitialized" has 13 characters and fails here.
  if (text.size() != 32) return std::nullopt;
  const auto bytes = platform::os::BytesFromHex(text);
  if (!bytes || std::all_of(bytes->begin(), bytes->end(), [](std::uint8_t byte) { return byte == 0; })) {
    return std::nullopt;
  }
  MachineId id{};
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

// The label is the HMAC key and the machine id the message; the result is the full 32 bytes.
std::optional<Sha256> Derive(std::string_view label, const MachineId& machine_id) {
  Sha256 out{};
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), label.data(), static_cast<int>(label.size()), machine_id.data(), machine_id.size(), out.data(),
           &size) == nullptr ||
      size != out.size())
    return std::nullopt;
  return out;
}

}  // namespace

int GetHardwareId(HardwareGuid& guid, HardwareIdBytes& id) { return GetHardwareIdFrom(kMachineIdFile, guid, id); }

int GetHardwareIdFrom(const std::filesystem::path& machine_id_file, HardwareGuid& guid, HardwareIdBytes& id) {
  std::ifstream file(machine_id_file, std::ios::binary);
  // The stream need not set errno, so a zero is reported as a missing file instead of success.
  if (!file) return static_cast<int>(kzr::win32::FromErrno(errno == 0 ? ENOENT : errno));
  // One byte more than the limit is requested: a count of 129 reveals a file that is too long,
  // without reading the rest.
  std::string text(kMaxFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxFileBytes) return static_cast<int>(kInvalidData);

  const auto machine_id = ParseMachineId(text);
  if (!machine_id) return static_cast<int>(kInvalidData);
  const auto id_digest = Derive(kIdLabel, *machine_id);
  const auto guid_digest = Derive(kGuidLabel, *machine_id);
  if (!id_digest || !guid_digest) return static_cast<int>(kGenFailure);

  id = *id_digest;
  // The GUID takes the first 16 of the 32 digest bytes; the next two lines overwrite six of its
  // bits.
  std::copy_n(guid_digest->begin(), guid.size(), guid.begin());
  // The high half of the byte is replaced and the low half kept: 0xA7 becomes 0x47. Below, the top
  // two bits are replaced, so 0xFF becomes 0xBF.
  guid[6] = static_cast<std::uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4
  guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return static_cast<int>(kSuccess);
}

}  // namespace kzr::base
