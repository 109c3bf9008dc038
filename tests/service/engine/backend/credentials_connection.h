/*
 * Gives the engine a connection that touches no process, thread or network: requests to connect or
 * disconnect report success, and the thread getters return null because nothing runs behind them.
 * Credentials handed over are kept in order of arrival and read back as a copy. One mutex guards
 * the list, so the engine may store from one thread while a test reads on another.
 */
#pragma once

#include "service/engine/core/connection_seam.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Veilpath::testing {

// A connection object that keeps the credentials it is handed.
class CredentialsConnection final : public IOpenVpnStackProvider {
 public:
  bool BeginConnectToServer(std::int32_t /*server_id*/) override { return true; }
  bool BeginDisconnectFromServer() override { return true; }
  void StoreCredentials(OpenVpnCredentials credentials) override {
    const std::lock_guard lock(mutex_);
    stored_.push_back(std::move(credentials));
  }
  void SetStopReason(std::uint32_t /*reason*/) override {}
  void SetAutoConnectMark(std::uint32_t /*mark*/) override {}
  [[nodiscard]] bool RetryWithDynamicMethod() const override { return false; }
  void RestoreSavedDnsPolicy() override {}
  void ReleaseConnectionSlot() override {}
  void CloseConnectionHandles() override {}
  std::uint32_t terminateOpenVpnProcess() override { return 0; }
  [[nodiscard]] std::shared_ptr<platform::os::Thread> ReaderThread() const override { return nullptr; }
  [[nodiscard]] std::shared_ptr<platform::os::Thread> ConnectionThread() const override { return nullptr; }
  [[nodiscard]] std::shared_ptr<platform::os::Thread> InfoThread() const override { return nullptr; }

  // Copies the list under the lock, so the caller can go through its copy while further
  // credentials arrive.
  std::vector<OpenVpnCredentials> Stored() const {
    const std::lock_guard lock(mutex_);
    return stored_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<OpenVpnCredentials> stored_;
};

}  // namespace Veilpath::testing
