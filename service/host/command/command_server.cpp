/*
 * Serves the command interface from a thread of its own. StartServiceCommandServer builds the
 * object, creates the endpoint and then the thread, which stays suspended until Resume lets it
 * enter Serve. StopListening ends Serve, waits for the thread and returns its result. The thread
 * holds a raw pointer to the object, so the object must stay until that wait is over; the
 * destructor sees to this.
 */
#include "service/host/command/command_server.h"

#include "kzr/base/win32_error.h"

#include <system_error>
#include <utility>

namespace Veilpath {
namespace {

constexpr auto kRunFolderMode = std::filesystem::perms(0755);

// Numbers of the system and generic categories are errno values and go through FromErrno; a number
// of another category is passed on unchanged.
std::uint32_t Win32From(const std::error_code& error) {
  if (!error) return 0;
  return error.category() == std::system_category() || error.category() == std::generic_category()
             ? kzr::win32::FromErrno(error.value())
             : static_cast<std::uint32_t>(error.value());
}

}  // namespace

ServiceCommandServer::ServiceCommandServer(EngineSlot& slot, HostPaths paths, CommandProcedureSettings settings)
    : procedures_(slot, std::move(paths), std::move(settings)) {}

ServiceCommandServer::~ServiceCommandServer() {
  // A thread that never ran, or still runs, must not outlive its server.
  StopListening();
}

std::uint32_t ServiceCommandServer::RpcListenThread(void* server) {
  return Win32From(static_cast<ServiceCommandServer*>(server)->server_->Serve());
}

bool ServiceCommandServer::Resume() const { return kzr::base::dep_osSuspendThread(listen_thread_, 0) == 0; }

std::uint32_t ServiceCommandServer::StopListening() {
  if (!listen_thread_) return 0;
  server_->StopListening();
  // A thread still held back is let go so that it sees the stop at once.
  kzr::base::dep_osSuspendThread(listen_thread_, 0);
  // This wait has no limit, so the release above must come first: a thread that was never resumed
  // could not finish.
  const int waited = kzr::base::dep_osWaitForThread(listen_thread_, kzr::base::kWaitInfinite);
  // Read before the reset below, which gives up the handle that holds the code.
  const auto exit_code = listen_thread_->ExitCode();
  listen_thread_.reset();
  return waited != 0 ? static_cast<std::uint32_t>(waited) : exit_code.value_or(0);
}

std::uint32_t StartServiceCommandServer(CommandServerConfig config, EngineSlot& slot, HostPaths paths,
                                        std::unique_ptr<ServiceCommandServer>& out) {
  std::error_code error;
  const auto folder = config.Endpoint.parent_path();
  if (!std::filesystem::exists(folder, error)) {
    std::filesystem::create_directories(folder, error);
    // Set explicitly, because the umask may have taken bits from the new folder's mode. A folder
    // that already exists keeps the mode it has.
    if (!error) std::filesystem::permissions(folder, kRunFolderMode, error);
    if (error) return Win32From(error);
  }
  std::unique_ptr<ServiceCommandServer> server(
      new ServiceCommandServer(slot, std::move(paths), std::move(config.Procedures)));
  auto limits = std::move(config.Limits);
  // Replaces any `admit` that came in with the limits. With no session source, only uid 0 is
  // admitted.
  limits.admit = [sessions = std::move(config.Sessions)](const platform::rpc::PeerCredentials& peer) {
    return peer.uid == 0 || (sessions && platform::os::HasLoginSession(*sessions, peer.uid));
  };
  error = platform::rpc::Server::Create(config.Endpoint, {ipc::ServiceCommandInterface(server->procedures_)},
                                        std::move(limits), server->server_);
  if (error) return Win32From(error);
  // The pointer given to the thread stays valid after the move into `out`: ownership changes
  // hands, the object stays where it is.
  const int started = kzr::base::dep_osBeginThread(&ServiceCommandServer::RpcListenThread, server.get(),
                                                   kzr::base::kThreadCreateSuspended, server->listen_thread_);
  if (started != 0) return static_cast<std::uint32_t>(started);
  out = std::move(server);
  return 0;
}

}  // namespace Veilpath
