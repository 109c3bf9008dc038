#pragma once

#include "generated/quorvvpnlayer.pb.h"
#include "service/engine/core/environment_seam.h"

#include <cstdint>

namespace Veilpath {

// The four back-end requests; each sends its own selection of identity fields.
enum class BackendRequest {
  kInitialization,  // "/W/getVeilpath"
  kSettings,        // "/W/getSettings"
  kConfig,          // "/W/getConfig"
  kStatus,          // "/W/getStatus"
};

// The partner build the back end is told, from the host's OEM build kind.
com::quorv::vpn::layer::proto::OemBuild OemBuildFromKind(std::int32_t kind);

// Fills `identity` for `request` from the environment and the client's
// identity record. On Linux the operating-system version is the one the
// system-information provider reports (10.0 by default). Throws VpnException
// when the version cannot be read.
void FillIdentity(BackendRequest request, const ClientIdentityRecord& record,
                  com::quorv::vpn::layer::proto::KWidentity& identity);

}  // namespace Veilpath
