/*
 * Reads the service's recorded state afresh on each query and believes a running record only after
 * checking its process.
 */
#include "client/app/link/service_control.h"
#include "kzr/base/service_state_file.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

constexpr char kServiceProgram[] = "TunnelHost";

bool IsLiveServiceProcess(pid_t pid) {
  // Signal 0 only probes; EPERM still means the process exists, under another user.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A recorded pid may since belong to another program, so the name must match too.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == kServiceProgram;
}

class StateFileServiceControl final : public IServiceControl {
 public:
  ServiceRunState GetServiceRunState() override {
    const auto record = kzr::base::ReadServiceState(L"Veilpath");
    if (!record) return {};
    // Taken as written, with no process check.
    if (record->state == kzr::base::ServiceState::kStartPending) return {kServiceStarting, record->pid};
    if (record->state == kzr::base::ServiceState::kRunning && IsLiveServiceProcess(record->pid)) {
      return {kServiceRunning, record->pid};
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<IServiceControl> OpenStateFileServiceControl() { return std::make_unique<StateFileServiceControl>(); }
