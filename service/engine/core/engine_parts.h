#pragma once

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "service/engine/core/backend_client_seam.h"
#include "service/engine/core/connection_seam.h"
#include "service/engine/core/server_entry.h"
#include "service/engine/core/wifi_watchdog_seam.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Veilpath {

class VeilpathEngine;

// Echoes per server: 0 one, 1 three a second apart (16-bit on the RPC wire).
enum class PingMode : std::int32_t {
  kSingle = 0,
  kTriple = 1,
};

// What the ping thread works on; it holds the engine while it runs.
struct PingRequest {
  PingMode Mode = PingMode::kSingle;
  std::shared_ptr<VeilpathEngine> Engine;
  ServerList Servers{};  // a copy, in the caller's order
  // Set when a newer request replaces this one: the thread stops it before
  // its next echo and takes the newer one. May be null.
  std::shared_ptr<platform::os::Event> Replaced{};
};

// A thread procedure of the engine. It receives a shared reference and keeps
// the engine alive for as long as it runs; its result is the thread's exit code.
using EngineThreadProcedure = std::function<std::uint32_t(std::shared_ptr<VeilpathEngine> engine)>;
using PingThreadProcedure = std::function<std::uint32_t(PingRequest request)>;

// The process's real clock as a shared reference (it is never freed).
std::shared_ptr<platform::os::Clock> SharedRealClock();

// The parts the engine builds at start. The service's assembly fills them
// with the real objects; tests hand in fakes. An empty factory leaves its
// object absent (the engine copes as with a watchdog that failed); an empty
// procedure fails like a thread that cannot be created.
struct EngineParts {
  std::function<std::unique_ptr<IBackendClient>(VeilpathEngine& engine)> CreateBackendClient;
  std::function<std::unique_ptr<IOpenVpnStackProvider>(VeilpathEngine& engine)> CreateConnection;
  // May throw VpnException; the engine then runs without WiFi auto-connect.
  // The watchdog takes the engine's clock and shutdown event, never the engine.
  std::function<std::unique_ptr<IWifiWatchdog>(VeilpathEngine& engine, WifiWatchdogCallback callback)>
      CreateWifiWatchdog;

  EngineThreadProcedure ThreadRefreshCurrentStatus;  // waited for by Shutdown
  EngineThreadProcedure OptimalLocationThread;       // waited for by Shutdown; ends on ServiceShutdownEvent
  PingThreadProcedure PingThread;                    // one request after the other on the one ping thread

  // The time source of every engine wait; the real clock unless a test
  // hands in another. Must outlive the engine's threads.
  std::shared_ptr<platform::os::Clock> Clock = SharedRealClock();
};

}  // namespace Veilpath
