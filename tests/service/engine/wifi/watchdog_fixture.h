/*
 * Lets a test drive a WifiWatchdog with no WLAN service behind it. Make builds the watchdog on a
 * fake source; registration puts its handler into the shared WlanLink, and Notify then calls that
 * handler from the test's thread. Probes go to the loopback server, waits run on the virtual
 * clock, and reports end up in ReportLog. Link errors, the clock and the probe script have to be
 * in place before the step that uses them: the first two before Make, the script before the join
 * is sent.
 */
#pragma once

#include "platform/net/wlan_source.h"
#include "platform/os/virtual_clock.h"
#include "service/engine/wifi/wifi_watchdog.h"
#include "tests/fixtures/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veilpath::testing {

using platform::net::WlanNotification;

// The test's end of a fake WLAN source: it plays the WLAN service's thread.
struct WlanLink {
  // Guards handler and sources. The error codes below are read without it, so set them before a
  // watchdog is constructed.
  std::mutex mutex;
  platform::net::WlanSource::Handler handler;
  std::uint32_t sources = 0;
  std::error_code load, open, registration;

  void Notify(const WlanNotification& notification) {
    platform::net::WlanSource::Handler current;
    {
      const std::lock_guard lock(mutex);
      // Copied under the lock and called after it is released: the mutex is not recursive, so a
      // handler that led to Unregister would otherwise deadlock. The copy also stays callable if
      // the link's handler is cleared meanwhile.
      current = handler;
    }
    if (current) current(notification);
  }
};

class FakeWlanSource final : public platform::net::WlanSource {
 public:
  explicit FakeWlanSource(std::shared_ptr<WlanLink> link) : link_(std::move(link)) {}
  std::error_code Load() override { return link_->load; }
  std::error_code Open() override { return link_->open; }
  std::error_code Register(std::uint32_t sources, Handler handler) override {
    if (link_->registration) return link_->registration;
    const std::lock_guard lock(link_->mutex);
    link_->sources = sources;
    link_->handler = std::move(handler);
    return {};
  }
  void Unregister() override {
    const std::lock_guard lock(link_->mutex);
    link_->handler = nullptr;
  }

 private:
  std::shared_ptr<WlanLink> link_;
};

// The reports that reached the "engine", from any thread.
class ReportLog {
 public:
  void Add(const WifiWatchdogEvent& event) {
    const std::lock_guard lock(mutex_);
    // Kind and name in one string, so kind 1 for "cafe" becomes "1 cafe".
    events_.push_back(std::to_string(event.kind) + " " + std::string(event.ssid.begin(), event.ssid.end()));
    changed_.notify_all();
  }
  // The reports once there are `count` (or what came within a real-time bound).
  std::vector<std::string> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Returns at once when enough reports are there, so a count of 0 never waits. After a timeout
    // the caller gets the shorter list, and its comparison fails instead of hanging.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// An ACM notification with the connection data of the given network.
inline WlanNotification Acm(std::uint32_t code, const std::string& ssid, bool secured = false,
                            std::uint32_t reason = 0) {
  return {platform::net::kWlanSourceAcm, code, platform::net::kWlanConnectionDataSize, reason, secured, ssid};
}
inline WlanNotification Joined(const std::string& ssid, bool secured = false) {
  return Acm(platform::net::kWlanConnectionComplete, ssid, secured);
}
inline WlanNotification Left(const std::string& ssid, bool secured = false) {
  return Acm(platform::net::kWlanDisconnected, ssid, secured);
}

class WifiWatchdogFixture : public ::testing::Test {
 protected:
  WifiConfig Config(std::uint16_t probe_port) const {
    WifiConfig config;
    config.Probe.Host = L"127.0.0.1";
    config.Probe.Port = probe_port;
    // The factory captures its own share of the link and does not depend on the fixture's member.
    config.CreateSource = [link = link_] { return std::make_unique<FakeWlanSource>(link); };
    return config;
  }

  std::unique_ptr<WifiWatchdog> Make(std::uint16_t probe_port, WifiWatchdogCallback callback = {}) {
    if (!callback) callback = [this](const WifiWatchdogEvent& event) { reports_.Add(event); };
    return std::make_unique<WifiWatchdog>(std::move(callback), WifiWatchdog::EngineContext{clock_, shutdown_},
                                          Config(probe_port));
  }

  void ServeProbe(std::vector<std::string> bodies) {
    std::vector<ScriptedAnswer> answers;
    // Portal page and real answer both go out with status 200, so the body alone tells them apart.
    for (auto& body : bodies) answers.push_back({200, std::move(body), "text/html"});
    probe_server_.ScriptSequence("/files/vpn_ssid.txt", std::move(answers));
  }

  // A watchdog probing for "cafe" against a server that never answers; null
  // when the probe did not arrive.
  std::unique_ptr<WifiWatchdog> JoinWithAStalledProbe() {
    ScriptedAnswer silent;
    silent.kind = ScriptedAnswer::Kind::kStaySilent;
    probe_server_.Script("/files/vpn_ssid.txt", silent);
    auto watchdog = Make(probe_server_.Port());
    link_->Notify(Joined("cafe"));
    if (!probe_server_.WaitForRequests(1, std::chrono::seconds(5))) return nullptr;
    return watchdog;
  }

  std::shared_ptr<WlanLink> link_ = std::make_shared<WlanLink>();
  std::shared_ptr<platform::os::VirtualClock> clock_ = std::make_shared<platform::os::VirtualClock>();
  // Manual reset: once set it stays signalled, however many threads wait on it.
  std::shared_ptr<platform::os::Event> shutdown_ = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  LoopbackServer probe_server_;
  ReportLog reports_;
};

}  // namespace Veilpath::testing
