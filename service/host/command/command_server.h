#pragma once

#include "kzr/base/os_threads.h"
#include "platform/os/login_sessions.h"
#include "platform/rpc/server.h"
#include "service/host/command/command_procedures.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Veilpath {

struct CommandServerConfig {
  std::filesystem::path Endpoint = ipc::ServiceCommandEndpointPath();
  // Who may call: root and users who have a login session.
  std::shared_ptr<platform::os::LoginSessions> Sessions = platform::os::SystemLoginSessions();
  CommandProcedureSettings Procedures;
  platform::rpc::ServerOptions Limits;  // its `admit` is the server's own
};

// The command interface at its endpoint, with RpcListenThread. Made by
// initialise with the thread held back; start lets it run; stop ends the
// listening and waits for the thread.
class ServiceCommandServer {
 public:
  ~ServiceCommandServer();
  ServiceCommandServer(const ServiceCommandServer&) = delete;
  ServiceCommandServer& operator=(const ServiceCommandServer&) = delete;

  // Lets RpcListenThread run: calls are served from now on.
  bool Resume() const;
  // RpcMgmtStopServerListening, then a wait for the thread without a limit;
  // the thread's result (0 after a clean stop).
  std::uint32_t StopListening();

  [[nodiscard]] const kzr::base::ThreadHandle& ListenThread() const { return listen_thread_; }

 private:
  friend std::uint32_t StartServiceCommandServer(CommandServerConfig config, EngineSlot& slot, HostPaths paths,
                                                 std::unique_ptr<ServiceCommandServer>& out);
  ServiceCommandServer(EngineSlot& slot, HostPaths paths, CommandProcedureSettings settings);

  static std::uint32_t RpcListenThread(void* server);

  CommandProcedures procedures_;
  std::unique_ptr<platform::rpc::Server> server_;
  kzr::base::ThreadHandle listen_thread_;
};

// Registers the endpoint (its folder is made 0755 when missing) and the
// interface, and creates RpcListenThread suspended. 0, or a Win32 number.
std::uint32_t StartServiceCommandServer(CommandServerConfig config, EngineSlot& slot, HostPaths paths,
                                        std::unique_ptr<ServiceCommandServer>& out);

}  // namespace Veilpath
