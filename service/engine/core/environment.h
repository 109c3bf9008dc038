#pragma once

#include "service/engine/core/environment_seam.h"

#include <cstdint>
#include <memory>
#include <string>

// The engine's environment. There is one engine per process, and every engine
// part calls its environment through this one process-wide slot. It is
// shared-owned: a thread that outlives a failed shutdown never calls an
// environment the host already dropped.
namespace Veilpath {

// Set by CreateEngineRuntime; tests also reset it. Returns the previous one.
std::shared_ptr<IVeilpath> SetEnvironment(std::shared_ptr<IVeilpath> environment);

// Null before the first engine was created.
std::shared_ptr<IVeilpath> Environment();

// Setting reads as every engine caller makes them: from 0 or an empty text,
// so that an absent setting (or no environment) reads as 0 or empty.
std::int32_t ReadIntSetting(SettingId id);
std::int64_t ReadInt64Setting(SettingId id);
std::wstring ReadStringSetting(SettingId id);

// Makes the service log write into the environment's data folder, with
// DebugLogging read from it.
void InstallEngineLogEnvironment(const std::shared_ptr<IVeilpath>& environment);

}  // namespace Veilpath
