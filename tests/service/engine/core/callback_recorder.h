#pragma once

#include "service/engine/common/text_conversion.h"
#include "service/engine/core/engine_callbacks.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Veilpath::testing {

// Records the callbacks an engine raises, as short texts, in order:
//   "state 2", "error 3 refresh=0", "status 2/0", "server list", "pinged <host>", "toaster 0 <text>".
// Each StatusChanged also checks that another thread can read the status at
// that moment, i.e. that the engine does not hold StatusMutex while calling out.
class CallbackRecorder {
 public:
  EngineCallbacks Callbacks(std::weak_ptr<VeilpathEngine> engine) {
    EngineCallbacks callbacks;
    callbacks.ServerListChanged = [this] { Add("server list"); };
    callbacks.ServerPinged = [this](const ServerEntry& server) { Add("pinged " + to_narrow(server.HostName)); };
    callbacks.StatusChanged = [this, engine](const ServiceStatus& status) {
      Add("status " + std::to_string(static_cast<int>(status.State)) + "/" +
          std::to_string(static_cast<int>(status.Error)));
      if (!StatusReadableFromAnotherThread(engine)) Add("StatusMutex held during a callback");
    };
    callbacks.ErrorChanged = [this](bool on_refresh_thread, VpnError error) {
      Add("error " + std::to_string(static_cast<int>(error)) + " refresh=" + (on_refresh_thread ? "1" : "0"));
    };
    callbacks.StateChanged = [this](VpnState state) { Add("state " + std::to_string(static_cast<int>(state))); };
    callbacks.ToasterRequested = [this](ToasterKind kind, const std::wstring& text) {
      Add("toaster " + std::to_string(static_cast<int>(kind)) + " " + to_narrow(text));
    };
    return callbacks;
  }

  std::vector<std::string> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }

  // What was reported up to and including `last`, waiting for it in real
  // time (at most `bound`); everything reported so far when it never came.
  std::vector<std::string> TakeUpTo(const std::string& last,
                                    std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mutex_);
    added_.wait_for(lock, bound, [&] { return std::find(entries_.begin(), entries_.end(), last) != entries_.end(); });
    const auto found = std::find(entries_.begin(), entries_.end(), last);
    const auto end = found == entries_.end() ? entries_.end() : found + 1;
    std::vector<std::string> taken(entries_.begin(), end);
    entries_.erase(entries_.begin(), end);
    return taken;
  }

 private:
  void Add(std::string entry) {
    {
      const std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    added_.notify_all();
  }

  static bool StatusReadableFromAnotherThread(const std::weak_ptr<VeilpathEngine>& weak_engine) {
    const auto engine = weak_engine.lock();
    if (!engine) return true;
    auto done = std::make_shared<std::promise<void>>();
    auto read = done->get_future();
    // Detached: should the read block, it finishes once the lock is released.
    // It lets go of the engine before it answers: a shutdown that follows
    // the callback then finds the engine held by nothing of the test.
    std::thread([held = std::shared_ptr<VeilpathEngine>(engine), done]() mutable {
      static_cast<void>(held->GetStatus());
      held.reset();
      done->set_value();
    }).detach();
    return read.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  }

  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> entries_;
};

}  // namespace Veilpath::testing
