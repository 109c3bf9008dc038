/*
 * Builds the identity message that goes with a back-end request. A small table decides which
 * optional fields a request carries; the remaining fields are filled for every request. Values
 * come from the client's identity record, the settings, the operating system and the host
 * environment, with neutral defaults when there is no environment.
 */
#include "service/engine/backend/identity.h"

#include "generated/quorvvpnwindowslayer.pb.h"
#include "service/engine/common/os_version.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/environment.h"

#include <string>

namespace Veilpath {
namespace {

namespace layer = com::quorv::vpn::layer::proto;
namespace windows = com::quorv::vpn::windows::proto;

// The fields that differ between requests; whatever is not listed here is sent with all of them.
struct Selection {
  bool os_version;
  bool language;
  bool ref_key;
};

Selection SelectionFor(BackendRequest request) {
  switch (request) {
    case BackendRequest::kInitialization: return {.os_version = true, .language = true, .ref_key = true};
    case BackendRequest::kSettings:
    case BackendRequest::kStatus: return {.os_version = true, .language = false, .ref_key = false};
    case BackendRequest::kConfig: return {.os_version = false, .language = true, .ref_key = false};
  }
  // Reached only by a value outside the enumeration, which then gets none of the optional fields.
  return {};
}

}  // namespace

// Kinds 3 and 9 share the generic build. Unlisted kinds give OEM_BUILD_UNSET, including the 0 that
// FillIdentity passes when there is no environment.
layer::OemBuild OemBuildFromKind(std::int32_t kind) {
  switch (kind) {
    case 3:
    case 9: return layer::OEM_BUILD_GENERIC;
    case 4: return layer::OEM_BUILD_QD;
    case 5: return layer::OEM_BUILD_LARKO;
    case 6: return layer::OEM_BUILD_TOLU;
    case 2: return layer::OEM_BUILD_RESERVED5;
    case 7: return layer::OEM_BUILD_FENRAQ;
    case 8: return layer::OEM_BUILD_VIMBREL;
    default: return layer::OEM_BUILD_UNSET;
  }
}

void FillIdentity(BackendRequest request, const ClientIdentityRecord& record, layer::KWidentity& identity) {
  const Selection selection = SelectionFor(request);
  // May be null. The build kind and version build then fall back to 0, and the language and ref
  // key are set as empty strings rather than left out.
  const auto environment = Environment();

  identity.SetExtension(windows::reserved_identity, record.Reserved);
  identity.set_vpn_name(NarrowBytes(ReadStringSetting(SettingId::VpnName)));
  identity.SetExtension(windows::oem_build, OemBuildFromKind(environment ? environment->GetOemBuildKind() : 0));
  identity.SetExtension(windows::version_build, environment ? environment->GetProductVersion().build : 0);
  if (selection.os_version) {
    // If this throws, `identity` already holds the fields set above, so the caller must not use it
    // as a complete message.
    const OsVersion version = GetOsVersion();
    identity.SetExtension(windows::os_major_version, static_cast<std::int32_t>(version.MajorVersion));
    identity.SetExtension(windows::os_minor_version, static_cast<std::int32_t>(version.MinorVersion));
  }
  if (selection.language) {
    std::string language;
    if (environment) environment->GetUiLanguage(language);
    identity.SetExtension(windows::language, language);
  }
  if (selection.ref_key) {
    std::string ref_key;
    if (environment) environment->GetRefKey(ref_key);
    identity.SetExtension(windows::ref_key, ref_key);
  }
  identity.SetExtension(windows::client_guid, record.ClientGuid);
  identity.SetExtension(windows::hardware_id, record.HardwareId);
}

}  // namespace Veilpath
