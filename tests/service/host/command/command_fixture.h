/*
 * Puts a command server in front of an engine made of fakes, with the two started by separate
 * calls so that a test can also use the server while no engine is there. StartServer and
 * InstallEngine meet in the slot: the server looks for its engine there, and InstallEngine fills
 * it. Tests then open client sessions, script the fakes through Connection and Backend, and read
 * the journal for what reached the engine.
 */
#pragma once

#include "ipc/command_client.h"
#include "service/engine/core/engine_runtime.h"
#include "service/engine/core/environment.h"
#include "service/host/command/command_server.h"
#include "service/host/environment/standalone_vpn.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/core/engine_fakes.h"
#include "tests/service/host/fake_login_sessions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace Veilpath::testing {

// The command server at a socket of a fresh folder, served from the start,
// over a data folder and registry store of that folder and an engine made of
// fakes (installed by InstallEngine).
class CommandServerFixture : public ::testing::Test {
 protected:
  CommandServerFixture() {
    std::filesystem::permissions(temp_.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(desktop_);
    properties_.Set(PropertyUri::kDataFolder, data_.wstring());
    properties_.Set(PropertyUri::kProgramFolder, std::wstring(L"/opt/veilpath"));
    // No active session, and one listed session, number 2 of uid 1000. A test that calls as
    // another uid sets its own list.
    sessions_->Set(true, std::nullopt, {{2, 1000, true}});
  }
  ~CommandServerFixture() override {
    // Stops the calls before the engine they run in is shut down, and takes the environment away
    // last.
    if (server_) server_->StopListening();
    slot_.Shutdown();
    SetEnvironment(nullptr);
  }

  void StartServer(std::chrono::milliseconds status_wait = std::chrono::milliseconds(2000)) {
    CommandServerConfig config;
    config.Endpoint = endpoint_;
    config.Sessions = sessions_;
    // Gives the same folder for any uid, so nothing is written to a real desktop.
    config.Procedures.DesktopFolderOf = [this](uid_t) -> std::optional<std::filesystem::path> { return desktop_; };
    config.Procedures.StatusWaitBound = status_wait;
    ASSERT_EQ(StartServiceCommandServer(std::move(config), slot_, HostPaths(properties_), server_), 0u);
    ASSERT_TRUE(server_->Resume());
  }

  void InstallEngine() {
    auto environment = std::make_shared<IStandaloneVpn>(EnvironmentSources{HostPaths(properties_), store_, {}});
    auto runtime = CreateEngineRuntime(environment, FakeParts(journal_));
    ASSERT_NE(runtime, nullptr);
    // A share of its own, so tests can still reach the engine's fakes and events once the slot has
    // let go of the runtime.
    engine_ = runtime->SharedEngine();
    // Drops what building the engine logged, so tests see the entries of their own calls.
    journal_->Take();
    slot_.Install(std::move(runtime));
  }

  std::unique_ptr<ipc::ServiceSession> Open() const {
    std::unique_ptr<ipc::ServiceSession> session;
    EXPECT_FALSE(ipc::ServiceSession::Open(endpoint_, {}, session));
    return session;
  }

  FakeConnection& Connection() const { return ConnectionOf(*engine_); }
  // A cast to a reference throws std::bad_cast if the backend is of another type, so a wrong setup
  // fails here and not through a null pointer later.
  FakeBackendClient& Backend() const { return dynamic_cast<FakeBackendClient&>(*engine_->Backend()); }

  TempFolder temp_;
  std::filesystem::path endpoint_ = temp_.path() / "TunnelHostEndpoint";
  std::filesystem::path data_ = temp_.path() / "data";
  std::filesystem::path desktop_ = temp_.path() / "home/Desktop";
  platform::registry::Store store_{temp_.path() / "registry"};
  kzr::settings::RegistryProperties properties_{store_};
  std::shared_ptr<FakeLoginSessions> sessions_ = std::make_shared<FakeLoginSessions>();
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  EngineSlot slot_;
  std::shared_ptr<VeilpathEngine> engine_;
  std::unique_ptr<ServiceCommandServer> server_;
};

}  // namespace Veilpath::testing
