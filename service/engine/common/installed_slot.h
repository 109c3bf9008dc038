#pragma once

#include "kzr/base/installed_slot.h"

namespace Veilpath {

using kzr::base::InstalledSlot;

}  // namespace Veilpath
