#pragma once

#include "service/engine/core/engine_callbacks.h"
#include "service/engine/core/engine_parts.h"
#include "service/engine/core/environment_seam.h"
#include "service/engine/core/service_status.h"
#include "service/engine/core/veilpath_engine.h"

#include <memory>
#include <utility>

namespace Veilpath {

// How the host owns the engine: it builds and starts the engine, carries the
// callback slots and the IP library, and shuts the engine down.
class EngineRuntime {
 public:
  // Builds the engine; throws VpnException when its events cannot be made.
  explicit EngineRuntime(EngineParts parts);
  EngineRuntime(const EngineRuntime&) = delete;
  EngineRuntime& operator=(const EngineRuntime&) = delete;
  // Releases the IP library and the runtime's hold on the engine.
  ~EngineRuntime();

  // Opens the IP library, starts the engine's objects and threads, then the
  // refresh thread. A failure sets StateError and gives false.
  bool Start();

  [[nodiscard]] VeilpathEngine& engine() const { return *engine_; }
  [[nodiscard]] const std::shared_ptr<VeilpathEngine>& SharedEngine() const { return engine_; }

  // The host fills the slots, then sets CallbacksInstalled; it clears the
  // flag again before the shutdown.
  void InstallCallbacks(EngineCallbacks callbacks) { engine_->Callbacks().Install(std::move(callbacks)); }
  [[nodiscard]] bool CallbacksInstalled() const { return engine_->CallbacksInstalled(); }
  void SetCallbacksInstalled(bool installed) { engine_->SetCallbacksInstalled(installed); }

  [[nodiscard]] ServiceStatus GetStatus() const { return engine_->GetStatus(); }
  // Asks for a refresh pass when the engine is still initialising or failed.
  void RefreshStatusIfIdle() const;

  // True when the ping thread was started.
  bool PingServers(ServerList servers, PingMode mode) { return engine_->StartPingThread(std::move(servers), mode); }
  bool PingServer(const ServerEntry& server, PingMode mode) { return PingServers({server}, mode); }

 private:
  std::shared_ptr<VeilpathEngine> engine_;
  bool ip_library_open_ = false;
};

// Stores the environment as the process's environment (the service log
// then writes into its data folder), builds and starts the engine. Null for
// a null environment (nothing is started) or when the start failed.
std::unique_ptr<EngineRuntime> CreateEngineRuntime(std::shared_ptr<IVeilpath> environment, EngineParts parts);

// Shuts the engine down and clears `runtime`. True when every engine thread
// ended and the runtime was destroyed. Otherwise the runtime stays alive
// until the threads the shutdown waited for have ended, and false is
// returned. Throws VpnException {0, "Null parameter"} for a null runtime.
bool ShutdownEngineRuntime(std::unique_ptr<EngineRuntime>& runtime);

}  // namespace Veilpath
