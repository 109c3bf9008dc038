#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Veilpath {

// What the service log needs from the engine's environment. The engine
// installs one at start; until then (or after it is removed) log texts are
// dropped as when the data folder cannot be obtained.
class LogEnvironment {
 public:
  virtual ~LogEnvironment() = default;

  // The data folder ("DataFolder"), an absolute path ending with "/"; nullopt
  // when it cannot be obtained.
  [[nodiscard]] virtual std::optional<std::wstring> DataFolder() const = 0;

  // The setting DebugLogging; only 1 turns the debug-only lines on.
  [[nodiscard]] virtual std::int32_t DebugLogging() const = 0;
};

// Installs the process-wide environment (null removes it); returns the
// previous one.
std::shared_ptr<const LogEnvironment> InstallLogEnvironment(std::shared_ptr<const LogEnvironment> environment);

std::shared_ptr<const LogEnvironment> CurrentLogEnvironment();

// True when an environment is installed and its DebugLogging is 1.
bool DebugLoggingEnabled();

}  // namespace Veilpath
