/*
 * Gives each test a server on a socket file in its own temporary folder and a way to connect to
 * it. Create has to come first, then Run starts the serving thread, and Stop ends and joins it.
 * Clients may connect between Create and Run.
 */
#pragma once

#include "platform/rpc/client.h"
#include "platform/rpc/server.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Veilpath::testing {

inline const platform::rpc::InterfaceId kTestInterface{
    {0x11, 0x22, 0x33, 0x44, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}, 1, 0};

// A server at a socket file of a fresh folder, served on a thread of its own
// from Run until the fixture ends.
class ServerFixture : public ::testing::Test {
 protected:
  // The thread uses server_ and served_, so it is joined before the members are destroyed.
  ~ServerFixture() override { Stop(); }

  void Create(std::vector<platform::rpc::Interface> interfaces, platform::rpc::ServerOptions options = {}) {
    ASSERT_FALSE(platform::rpc::Server::Create(endpoint_, std::move(interfaces), std::move(options), server_));
  }
  void Run() {
    serving_ = std::thread([this] { served_ = server_->Serve(); });
  }
  // May be called again, or without Run. The value in served_ may be read only after the join.
  void Stop() {
    if (server_) server_->StopListening();
    if (serving_.joinable()) serving_.join();
  }

  std::unique_ptr<platform::rpc::ClientConnection> Connect() const {
    std::unique_ptr<platform::rpc::ClientConnection> connection;
    EXPECT_FALSE(platform::rpc::ClientConnection::Connect(endpoint_, std::chrono::milliseconds(2000), connection));
    return connection;
  }

  // Must stay ahead of endpoint_, whose initializer asks it for the path.
  TempFolder temp_;
  std::filesystem::path endpoint_ = temp_.path() / "endpoint";
  std::unique_ptr<platform::rpc::Server> server_;
  std::thread serving_;
  std::error_code served_;
};

}  // namespace Veilpath::testing
