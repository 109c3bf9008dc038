#pragma once

#include "platform/os/event.h"
#include "platform/os/thread.h"
#include "platform/os/wait.h"
#include "service/engine/core/engine_parts.h"
#include "service/engine/core/environment_seam.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Veilpath::testing {

// What the fakes were asked to do, in order, from any thread.
class Journal {
 public:
  void Add(std::string entry) {
    {
      const std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    // Notified after the lock is released, so a woken waiter does not at once block on the mutex.
    added_.notify_all();
  }
  // Empties the journal, so each call returns only what was added since the last one.
  std::vector<std::string> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }
  // Whether `entry` is written down within `bound`; takes nothing.
  bool WaitFor(const std::string& entry, std::chrono::milliseconds bound) {
    // The predicate also runs before the first wait, so an entry written earlier counts, as long
    // as no Take has removed it.
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, bound, [&] { return std::ranges::find(entries_, entry) != entries_.end(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> entries_;
};

// Settings and folders live in maps under one mutex, so the test and engine threads may use them
// at the same time. Reading a setting that was never stored leaves the caller's variable as it
// was, so whatever default the caller put there stays.
class FakeEnvironment final : public IVeilpath {
 public:
  std::uint32_t NotifyUnsecuredWiFi() override {
    ++unsecured_wifi_notices;
    return 0;
  }
  std::uint32_t GetFolder(const std::wstring& name, std::wstring& path) override {
    const std::lock_guard lock(mutex_);
    const auto found = folders_.find(name);
    // An unknown name gives a nonzero code and leaves `path` untouched; names become known through
    // SetFolder.
    if (found == folders_.end()) return 2;
    path = found->second;
    return 0;
  }
  ProductVersion GetProductVersion() override { return {1, 42}; }
  void GetBuildDescription(std::wstring& text) override { text = L"test build"; }
  void GetIntSetting(SettingId id, std::int32_t& value) override { Get(ints_, id, value); }
  void GetStringSetting(SettingId id, std::wstring& value) override { Get(strings_, id, value); }
  void GetInt64Setting(SettingId id, std::int64_t& value) override { Get(int64s_, id, value); }
  void SetIntSetting(SettingId id, std::int32_t value) override { Set(ints_, id, value); }
  void SetStringSetting(SettingId id, const std::wstring& value) override { Set(strings_, id, value); }
  void SetInt64Setting(SettingId id, std::int64_t value) override { Set(int64s_, id, value); }
  void GetUiLanguage(std::string& language) override { language = "en"; }
  // Goes into the integer store, so GetIntSetting reads it back under the same id.
  void SetPreferredServer(std::int32_t server_id) override { SetIntSetting(SettingId::PreferredServer, server_id); }
  std::int32_t GetOemBuildKind() override { return 3; }
  void GetRefKey(std::string& /*key*/) override {}
  std::uint32_t ClearRefKey() override { return 0; }
  void GetClientIdentity(ClientIdentityRecord& identity) override { identity = {"", "guid", std::string(64, 'a')}; }

  void SetFolder(const std::wstring& name, const std::wstring& path) {
    const std::lock_guard lock(mutex_);
    folders_[name] = path;
  }

  std::atomic<int> unsecured_wifi_notices{0};

 private:
  template <typename Value>
  void Get(const std::map<SettingId, Value>& values, SettingId id, Value& value) {
    const std::lock_guard lock(mutex_);
    if (const auto found = values.find(id); found != values.end()) value = found->second;
  }
  template <typename Value>
  void Set(std::map<SettingId, Value>& values, SettingId id, const Value& value) {
    const std::lock_guard lock(mutex_);
    values[id] = value;
  }

  std::mutex mutex_;
  std::map<std::wstring, std::wstring> folders_;
  std::map<SettingId, std::int32_t> ints_;
  std::map<SettingId, std::wstring> strings_;
  std::map<SettingId, std::int64_t> int64s_;
};

// Records every call of the engine core into the journal.
class FakeConnection final : public IOpenVpnStackProvider {
 public:
  // The journal is shared, so the destructor's entry can still be read after this object is gone.
  explicit FakeConnection(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  ~FakeConnection() override { journal_->Add("connection destroyed"); }

  bool BeginConnectToServer(std::int32_t server_id) override {
    if (before_connect) before_connect(server_id);
    journal_->Add("connect " + std::to_string(server_id));
    // Without a callback the call succeeds. The entry is written first, so a test can wait for it
    // in the journal while on_connect is still running.
    return on_connect ? on_connect(server_id) : true;
  }
  bool BeginDisconnectFromServer() override {
    journal_->Add("disconnect");
    return on_disconnect ? on_disconnect() : true;
  }
  void StoreCredentials(OpenVpnCredentials /*credentials*/) override { journal_->Add("store credentials"); }
  void SetStopReason(std::uint32_t reason) override { journal_->Add("stop reason " + std::to_string(reason)); }
  void SetAutoConnectMark(std::uint32_t mark) override { journal_->Add("auto-connect mark " + std::to_string(mark)); }
  bool RetryWithDynamicMethod() const override {
    // The hook runs before the flag is read, so a change it makes is already in this answer.
    if (on_retry_query) on_retry_query();
    return retry_with_dynamic_method.load();
  }
  void RestoreSavedDnsPolicy() override { journal_->Add("restore dns policy"); }
  void ReleaseConnectionSlot() override { journal_->Add("release slot"); }
  void CloseConnectionHandles() override { journal_->Add("close handles"); }
  std::uint32_t terminateOpenVpnProcess() override {
    journal_->Add("terminate openvpn");
    return 0;
  }
  std::shared_ptr<platform::os::Thread> ReaderThread() const override { return Get(reader_thread_); }
  std::shared_ptr<platform::os::Thread> ConnectionThread() const override { return nullptr; }
  std::shared_ptr<platform::os::Thread> InfoThread() const override { return nullptr; }

  void SetReaderThread(std::shared_ptr<platform::os::Thread> thread) {
    const std::lock_guard lock(mutex_);
    reader_thread_ = std::move(thread);
  }

  // Atomic because it may be changed while another thread is asking for it.
  std::atomic<bool> retry_with_dynamic_method{false};
  // Stand for the connection's answer (and what it does meanwhile); set before any caller runs.
  // before_connect runs as a call enters, before the connect is written down (a slow way in).
  std::function<void(std::int32_t server_id)> before_connect;
  std::function<bool(std::int32_t server_id)> on_connect;
  std::function<bool()> on_disconnect;
  // Runs inside RetryWithDynamicMethod: stands for another thread's change at that moment.
  std::function<void()> on_retry_query;

 private:
  // Takes the pointer by reference so that it is copied under the lock; passed by value it would
  // be copied before the lock was taken, racing with SetReaderThread.
  std::shared_ptr<platform::os::Thread> Get(const std::shared_ptr<platform::os::Thread>& thread) const {
    const std::lock_guard lock(mutex_);
    return thread;
  }

  std::shared_ptr<Journal> journal_;
  // Mutable so that the const getter can lock it.
  mutable std::mutex mutex_;
  std::shared_ptr<platform::os::Thread> reader_thread_;
};

class FakeBackendClient final : public IBackendClient {
 public:
  // Stands for the settings download; set before any caller runs.
  std::function<std::uint32_t()> on_get_settings;

  ClientIdentityRecord GetIdentity() override { return {}; }
  std::uint32_t getInitializationInfo() override { return 0; }
  std::uint32_t getSettings() override { return on_get_settings ? on_get_settings() : 0; }
  std::uint32_t getConfig() override { return 0; }
  std::uint32_t getStatus(StatusRequestKind /*kind*/) override { return 0; }
  std::wstring GetBackendHost() override { return L"backend.test"; }
  std::string StatusText() override { return {}; }
  void ClearCachedRequest() override {}
};

class FakeWifiWatchdog final : public IWifiWatchdog {};

// Blocks an engine thread until the engine shuts down.
inline std::uint32_t WaitForShutdown(VeilpathEngine& engine) {
  // With no event there is nothing to wait for, and the thread returns at once.
  if (const auto shutdown = engine.Events().ServiceShutdownEvent()) {
    // The wait has no time limit, so the engine must be shut down before such a thread is joined.
    platform::os::WaitOne(shutdown, platform::os::kInfinite, engine.Clock());
  }
  return 0;
}

// Parts made of fakes: the objects journal their creation, the threads wait
// for the shutdown event. The connection object is reachable through the
// engine (VeilpathEngine::Connection).
inline EngineParts FakeParts(const std::shared_ptr<Journal>& journal) {
  EngineParts parts;
  // The factories hold the journal by shared pointer, so the parts may outlive the caller's own
  // reference to it.
  parts.CreateBackendClient = [journal](VeilpathEngine&) {
    journal->Add("backend client");
    return std::make_unique<FakeBackendClient>();
  };
  parts.CreateConnection = [journal](VeilpathEngine&) {
    journal->Add("connection");
    return std::make_unique<FakeConnection>(journal);
  };
  parts.CreateWifiWatchdog = [journal](VeilpathEngine&, WifiWatchdogCallback) {
    journal->Add("watchdog");
    return std::make_unique<FakeWifiWatchdog>();
  };
  // The thread's shared pointer keeps the engine alive while it waits. Dropping the test's own
  // reference therefore does not end the thread; the shutdown event must be set.
  parts.ThreadRefreshCurrentStatus = [](std::shared_ptr<VeilpathEngine> engine) { return WaitForShutdown(*engine); };
  parts.OptimalLocationThread = parts.ThreadRefreshCurrentStatus;
  // Pings finish at once and write nothing to the journal.
  parts.PingThread = [](PingRequest) { return 0u; };
  return parts;
}

// Puts the record into a state and error without reporting anything.
inline void PutStatus(VeilpathEngine& engine, VpnState state, VpnError error) {
  engine.ChangeStatus(
      [&](ServiceStatus& status) {
        status.State = state;
        status.Error = error;
        return false;
      },
      false);
}

inline FakeConnection& ConnectionOf(const VeilpathEngine& engine) {
  // The cast throws std::bad_cast if the engine was built with another kind of connection. The
  // connection must already exist, and the reference is good only as long as that object lives.
  return dynamic_cast<FakeConnection&>(*engine.Connection());
}

}  // namespace Veilpath::testing
