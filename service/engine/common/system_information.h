#pragma once

#include "kzr/base/system_information.h"

// The service reads the base library's system-information provider (the one
// the client reads too) under the engine's names.
namespace Veilpath {

using kzr::base::CurrentSystemInformation;
using kzr::base::FileVersion;
using kzr::base::InstallSystemInformation;
using kzr::base::kArchitectureAmd64;
using kzr::base::kArchitectureArm64;
using kzr::base::kArchitectureUnknown;
using kzr::base::kArchitectureX86;
using kzr::base::kPlatformWin32Nt;
using kzr::base::kProductTypeWorkstation;
using kzr::base::LinuxSystemInformation;
using kzr::base::OsVersion;
using kzr::base::SystemInformation;

}  // namespace Veilpath
