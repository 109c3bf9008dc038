#include "service/host/main/service_host.h"

#include "kzr/base/base_library.h"
#include "kzr/base/win32_error.h"
#include "service/engine/core/environment.h"
#include "service/host/environment/oem_build_kind.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace Veilpath {
namespace {

constexpr std::uint32_t kBaseLibraryFlags = 4;
constexpr mode_t kDumpsFolderMode = 0700;

bool NeedsUserSettingsFile(std::int32_t kind) {
  return kind == OemBuildKind::kQd || kind == OemBuildKind::kLarko || kind == OemBuildKind::kTolu;
}

bool ChangesAcceptedControls(std::int32_t kind) { return kind == OemBuildKind::kLarko || kind == OemBuildKind::kTolu; }

}  // namespace

ServiceHost::ServiceHost(ServiceHostParts parts)
    : parts_(std::move(parts)), notifier_(std::make_shared<ClientNotifier>(parts_.Notifier)), worker_(WorkContext()) {}

ServiceHost::~ServiceHost() {
  worker_.Stop();
  if (slot_.HasEngine()) slot_.Shutdown();
  command_server_.reset();
}

DirtyWorkContext ServiceHost::WorkContext() const {
  DirtyWorkContext context;
  context.Paths = Paths();
  context.Clock = parts_.Clock;
  context.SendReport = parts_.SendReport;
  context.ProbeAntivirus = parts_.ProbeAntivirus;
  context.NotifyToaster = [notifier = notifier_](ToasterKind kind, const std::wstring& text) {
    notifier->NotifyToaster(kind, text);
  };
  return context;
}

kzr::base::ServiceCallbacks ServiceHost::Callbacks() {
  kzr::base::ServiceCallbacks callbacks;
  callbacks.name = parts_.ServiceName;
  callbacks.reserved = 0;
  callbacks.init = [this] { return OnServiceInit(); };
  callbacks.start = [this] { return OnServiceStart(); };
  callbacks.stop = [this] { return OnServiceStop(); };
  callbacks.shutdown = [this] { return OnServiceShutdown(); };
  callbacks.control7 = [] {};
  callbacks.control8 = [] {};
  return callbacks;
}

void ServiceHost::PrepareDumpFolder() {
  const std::filesystem::path data_folder(Paths().GetDataFolder());
  // A data folder that is not absolute would put dumps beside the working folder.
  if (data_folder.empty() || !data_folder.is_absolute()) return;
  const auto dumps = data_folder / "dumps";
  // The dumps are root's alone; the result is not checked (the handler's own
  // open of the folder decides).
  if (::mkdir(dumps.c_str(), kDumpsFolderMode) != 0 && errno != EEXIST) return;
  if (parts_.InstallCrashHandler) parts_.InstallCrashHandler(dumps);
}

bool ServiceHost::OnServiceInit() {
  PrepareDumpFolder();
  std::unique_ptr<ServiceCommandServer> server;
  if (StartServiceCommandServer(parts_.Command, slot_, Paths(), server) != 0) return false;
  const bool first = command_server_ == nullptr;
  if (first) command_server_ = std::move(server);
  if (first && parts_.RecoverLeftovers) parts_.RecoverLeftovers();
  return InstallEngine() == kzr::win32::kSuccess;
}

std::uint32_t ServiceHost::InstallEngine() {
  parts_.Clock->SleepFor(parts_.EngineStartDelay);
  if (slot_.HasEngine()) return kzr::win32::kAlreadyInitialized;
  auto environment = std::make_shared<IStandaloneVpn>(parts_.Environment);
  auto runtime = parts_.CreateEngine ? parts_.CreateEngine(environment) : nullptr;
  if (!runtime) {
    // No engine runs: the environment object goes once nothing holds it.
    SetEnvironment(nullptr);
    InstallEngineLogEnvironment(nullptr);
    return kzr::win32::kNotEnoughMemory;
  }
  environment_ = std::move(environment);
  auto callbacks = NotificationCallbacks(notifier_);
  if (parts_.ReturnFreedMemory) {
    // A replaced list leaves its entries, and what the back end's answer took
    // to make them, free: a long list would otherwise keep that for good.
    callbacks.ServerListChanged = [notify = std::move(callbacks.ServerListChanged),
                                   release = parts_.ReturnFreedMemory] {
      notify();
      release();
    };
  }
  runtime->InstallCallbacks(std::move(callbacks));
  runtime->SetCallbacksInstalled(true);
  slot_.Install(std::move(runtime));
  return kzr::win32::kSuccess;
}

std::uint32_t ServiceHost::OnServiceStart() {
  if (command_server_ && command_server_->ListenThread()) command_server_->Resume();
  std::wstring spec_build;
  Paths().properties().Get(PropertyUri::kSpecBuild, spec_build);
  const std::int32_t kind = OemBuildKindOf(spec_build, kServiceStartOemOrder);
  start_kind_ = kind;
  std::wstring user_settings;
  if (NeedsUserSettingsFile(kind) && Paths().GetUserIniPath(user_settings) != kzr::win32::kSuccess) return 0;
  if (ChangesAcceptedControls(kind)) {
    kzr::base::svcServiceUpdateControlsAccepted(parts_.ServiceName, 0, kzr::base::kServiceAcceptShutdown);
  }
  worker_.Start(kind);
  return 0;
}

bool ServiceHost::OnServiceStop() {
  notifier_->NotifyServiceStopping();
  worker_.RequestStop();
  const bool had_engine = slot_.HasEngine();
  // Under the RPC-call mutex: a procedure that waits for it then finds no engine.
  if (had_engine) slot_.Shutdown();
  // Threads that outlive a failed shutdown hold their own share of it.
  environment_.reset();
  bool listening_ended = true;
  if (command_server_ && command_server_->ListenThread()) listening_ended = command_server_->StopListening() == 0;
  // Its report was cancelled by the stop event; nothing it uses goes away under it.
  worker_.Stop();
  return had_engine && listening_ended;
}

int ServiceMainEntry(ServiceHost& host) {
  kzr::base::cmnbInit(kBaseLibraryFlags);
  const auto callbacks = host.Callbacks();
  const int result = kzr::base::svcServiceStart(callbacks, kzr::base::kServiceRunForeground);
  kzr::base::cmnbFree(0);
  return result;
}

}  // namespace Veilpath
