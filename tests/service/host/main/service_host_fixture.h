/*
 * Builds everything a service host needs inside a temporary folder and lets a test replace single
 * parts before the host is made. Parts gives a full set of fakes, MakeHost builds a host from it,
 * and the test then calls init, start and stop itself. What the host does shows up in two shared
 * places: the journal, which the fakes write to, and the recorder, which an RPC server on its own
 * thread fills with the notifications sent to the client.
 */
#pragma once

#include "ipc/command_client.h"
#include "platform/os/virtual_clock.h"
#include "platform/rpc/server.h"
#include "service/engine/core/environment.h"
#include "service/host/main/service_host.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/ipc/notify_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"
#include "tests/service/host/environment/environment_fixture.h"
#include "tests/service/host/fake_login_sessions.h"

#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace Veilpath::testing {

// A service host over a private root, store and data folder, with an engine
// of fakes, a client that listens for notifications in session 7, and the
// host's waits on a clock the test advances.
class ServiceHostFixture : public EnvironmentFixture {
 protected:
  ServiceHostFixture() {
    std::filesystem::permissions(temp_.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(notify_folder_);
    std::filesystem::permissions(notify_folder_, std::filesystem::perms(0700));
    // The active session has number 7, the same number that ends the name of the notification
    // endpoint below, and belongs to the user who runs the test.
    sessions_->Set(true, platform::os::LoginSession{7, ::geteuid(), true}, {{7, ::geteuid(), true}});
    const auto error = platform::rpc::Server::Create(notify_folder_ / "VeilpathStandaloneEndpoint_7",
                                                     {ipc::ClientNotifyInterface(recorder_)}, {}, listener_);
    // The thread exists only if the server could be created, which is why the destructor tests
    // both the listener and joinable.
    if (!error) serving_ = std::thread([this] { listener_->Serve(); });
    engine_parts_.Clock = engine_clock_;
  }
  ~ServiceHostFixture() override {
    // The host goes first, while its client still listens and its environment is still installed.
    // The listener must stop before the join, because Serve runs on that thread.
    host_.reset();
    if (listener_) listener_->StopListening();
    if (serving_.joinable()) serving_.join();
    SetEnvironment(nullptr);
    InstallEngineLogEnvironment(nullptr);
  }

  ServiceHostParts Parts() {
    ServiceHostParts parts;
    parts.Environment = Sources();
    parts.Command.Endpoint = endpoint_;
    parts.Command.Sessions = sessions_;
    parts.Notifier.Sessions = sessions_;
    parts.Notifier.FolderOf = [folder = notify_folder_](uid_t) { return folder; };
    parts.Clock = clock_;
    // engine_parts_ is read when the host creates its engine, not when Parts is called, so a test
    // may still change it in between. The callbacks here use the fixture through `this` and must
    // not outlive it.
    parts.CreateEngine = [this](std::shared_ptr<IVeilpath> environment) {
      journal_->Add("engine built");
      return CreateEngineRuntime(std::move(environment), engine_parts_);
    };
    parts.InstallCrashHandler = [this](const std::filesystem::path& folder) {
      journal_->Add("crash handler " + folder.lexically_relative(temp_.path()).string());
      return true;
    };
    parts.RecoverLeftovers = [this] { journal_->Add("recover"); };
    parts.ProbeAntivirus = [](AntivirusSummary&) { return 0; };
    // With no delay, init does not wait on the manual clock, and a test can call it on its own
    // thread.
    parts.EngineStartDelay = std::chrono::milliseconds(0);
    return parts;
  }

  // The new host is constructed before the old one is destroyed. The reference is valid until the
  // next MakeHost or a reset of host_.
  ServiceHost& MakeHost(ServiceHostParts parts) {
    host_ = std::make_unique<ServiceHost>(std::move(parts));
    return *host_;
  }
  ServiceHost& MakeHost() { return MakeHost(Parts()); }

  // A session of a client process, with short limits.
  std::error_code OpenSession(std::unique_ptr<ipc::ServiceSession>& session) const {
    return ipc::ServiceSession::Open(
        endpoint_, {.connect = std::chrono::milliseconds(500), .call = std::chrono::milliseconds(500)}, session);
  }

  std::shared_ptr<platform::os::VirtualClock> clock_ =
      std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);
  // The engine has a clock of its own, so the blocked threads and timed waits counted on clock_ do
  // not include the engine's.
  std::shared_ptr<platform::os::VirtualClock> engine_clock_ = std::make_shared<platform::os::VirtualClock>();
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  // Must stay below journal_, which its initialiser uses.
  EngineParts engine_parts_ = FakeParts(journal_);
  std::filesystem::path endpoint_ = temp_.path() / "run/TunnelHostEndpoint";
  std::filesystem::path notify_folder_ = temp_.path() / "notify";
  std::shared_ptr<FakeLoginSessions> sessions_ = std::make_shared<FakeLoginSessions>();
  NotifyRecorder recorder_;
  std::unique_ptr<platform::rpc::Server> listener_;
  std::thread serving_;
  std::unique_ptr<ServiceHost> host_;
};

}  // namespace Veilpath::testing
