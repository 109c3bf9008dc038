/*
 * Fills the client's identity record from two sources: a GUID kept in the registry, used only
 * under a test switch, and the hardware source, which supplies the hardware id and the GUID
 * otherwise.
 */
#include "platform/os/uuid.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/text_helpers.h"
#include "service/host/environment/standalone_vpn.h"

namespace Veilpath {
namespace {

constexpr wchar_t kUseRegistryGuid[] = L"UseRegistryGuid";

}  // namespace

void IStandaloneVpn::GetClientIdentity(ClientIdentityRecord& identity) {
  identity = {};
  std::wstring guid;

  // The test switch is read from the registry store only, which only root writes.
  std::wstring switch_text;
  Properties().Get(PropertyUri::kForTestingPurposes, switch_text);
  if (switch_text == kUseRegistryGuid) {
    Properties().Get(PropertyUri::kKwsGuid, guid);
    platform::os::Uuid fresh{};
    if (guid.empty() && !platform::os::NewRandomUuid(fresh)) {
      guid = to_wide(platform::os::UuidText(fresh));
      Properties().Set(PropertyUri::kKwsGuid, guid);
    }
  }

  kzr::base::HardwareGuid hardware_guid{};
  kzr::base::HardwareIdBytes hardware_id{};
  // Without hardware data, HardwareId stays empty and ClientGuid holds only what the switch branch
  // produced, possibly nothing.
  if (!sources_.HardwareId || sources_.HardwareId(hardware_guid, hardware_id) != 0) {
    identity.ClientGuid = to_narrow(guid);
    return;
  }
  // A GUID from the switch branch wins over the hardware one, but the hardware id is still
  // reported.
  if (guid.empty()) guid = to_wide(platform::os::UuidText(hardware_guid));
  identity.HardwareId = HardwareIdToHex(hardware_id, true);
  identity.ClientGuid = to_narrow(guid);
}

}  // namespace Veilpath
