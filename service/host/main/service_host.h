#pragma once

#include "kzr/base/service_framework.h"
#include "platform/os/clock.h"
#include "service/engine/core/engine_runtime.h"
#include "service/host/command/command_server.h"
#include "service/host/command/engine_slot.h"
#include "service/host/environment/standalone_vpn.h"
#include "service/host/notify/client_notifier.h"
#include "service/host/worker/dirty_work_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Veilpath {

// The service's name: its state file, its status, the name the client watches.
inline constexpr wchar_t kServiceName[] = L"Veilpath";

// What the service is made of. The program fills it with the machine's pieces
// (machine_parts.h); tests hand in fakes. An empty factory fails safe: no
// engine, no crash handler, no report, no offer.
struct ServiceHostParts {
  std::wstring ServiceName = kServiceName;
  // The environment object's sources; their paths are the host's settings too.
  EnvironmentSources Environment;
  CommandServerConfig Command;
  NotifierSettings Notifier;
  // Every wait of the host and its worker; the engine's own clock in the program.
  std::shared_ptr<platform::os::Clock> Clock = SharedRealClock();
  // Builds and starts the engine with the environment; null when it cannot.
  std::function<std::unique_ptr<EngineRuntime>(std::shared_ptr<IVeilpath> environment)> CreateEngine;
  std::function<bool(const std::filesystem::path& dumps_folder)> InstallCrashHandler;
  // Undoes what a run of the service that died left on the machine. Runs at
  // initialise once the endpoint is ours (so no other instance runs), before
  // the engine is built.
  std::function<void()> RecoverLeftovers;
  // The worker's report and antivirus probe (DirtyWorkContext).
  decltype(DirtyWorkContext::SendReport) SendReport;
  decltype(DirtyWorkContext::ProbeAntivirus) ProbeAntivirus;
  // How long initialise waits before it builds the engine.
  std::chrono::milliseconds EngineStartDelay{1000};
  // Gives the process's free memory back to the system; run once a new
  // server list replaced the old one (after its notice was queued).
  std::function<void()> ReturnFreedMemory;
};

// The service's entry and its four callbacks. One per process: it owns the
// runtime pointer (in the engine slot), the environment object, the command
// server with its listen thread, the start kind and the background worker.
class ServiceHost {
 public:
  explicit ServiceHost(ServiceHostParts parts);
  // Ends whatever still runs (after a failed initialise the framework calls
  // no stop), without telling the client.
  ~ServiceHost();
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // The record handed to svcServiceStart, bound to this host.
  kzr::base::ServiceCallbacks Callbacks();

  // Dumps folder and crash handler, the command server with its listen
  // thread held back, the engine with the notification senders. False when
  // the server or the engine could not be set up.
  bool OnServiceInit();
  // Lets RPC calls in, works out the start kind, starts the worker; 0.
  std::uint32_t OnServiceStart();
  // Tells the client, shuts the engine down, ends the RPC server and the
  // worker. True when there was an engine and the listening ended cleanly.
  bool OnServiceStop();
  bool OnServiceShutdown() { return OnServiceStop(); }

  void PrepareDumpFolder();
  // 0; 1247 when an engine exists; 8 when it cannot be built.
  std::uint32_t InstallEngine();

  [[nodiscard]] std::int32_t StartKind() const { return start_kind_.load(); }
  [[nodiscard]] const EngineSlot& Slot() const { return slot_; }

 private:
  [[nodiscard]] const HostPaths& Paths() const { return parts_.Environment.Paths; }
  DirtyWorkContext WorkContext() const;

  const ServiceHostParts parts_;
  const std::shared_ptr<ClientNotifier> notifier_;
  EngineSlot slot_;
  // Kept for the engine's life; engine threads hold their own share.
  std::shared_ptr<IStandaloneVpn> environment_;
  // Its procedures use slot_, declared before it.
  std::unique_ptr<ServiceCommandServer> command_server_;
  std::atomic<std::int32_t> start_kind_{0};
  DoDirtyWorkThread worker_;
};

// The program's entry: brackets the service with the base library and runs
// it through the service framework; the framework's result.
int ServiceMainEntry(ServiceHost& host);

}  // namespace Veilpath
