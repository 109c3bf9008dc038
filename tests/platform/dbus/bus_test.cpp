// The D-Bus layer against a private dbus-daemon: calls, errors, signals in
// order on the connection's own thread, and subscriptions that end cleanly.
#include "platform/dbus/bus.h"

#include "tests/fixtures/private_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::dbus {
namespace {

using namespace std::chrono_literals;
using Veilpath::testing::PrivateBus;

const SignalMatch kNameOwnerChanged{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameOwnerChanged"};

// The names whose owner changed, as one subscription saw them.
class NameLog {
 public:
  void Add(const Signal& signal) {
    const std::lock_guard lock(mutex_);
    const auto* name = signal.arguments.empty() ? nullptr : signal.arguments[0].AsText();
    names_.push_back(name != nullptr ? *name : "?");
    changed_.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return names_.size() >= count; });
  }
  std::vector<std::string> Names() {
    const std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
};

class PlatformDbus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.missing().empty()) GTEST_SKIP() << bus_.missing();
    ASSERT_FALSE(Bus::Open(bus_.address(), connection_));
  }

  std::unique_ptr<Bus> OpenAnother() {
    std::unique_ptr<Bus> other;
    EXPECT_FALSE(Bus::Open(bus_.address(), other));
    return other;
  }

  PrivateBus bus_;
  std::unique_ptr<Bus> connection_;
};

TEST_F(PlatformDbus, CallsAnswerWithValuesOrAnError) {
  bool owned = false;
  ASSERT_FALSE(connection_->NameHasOwner("org.freedesktop.DBus", owned));
  EXPECT_TRUE(owned);
  ASSERT_FALSE(connection_->NameHasOwner("org.example.Nobody", owned));
  EXPECT_FALSE(owned);

  Value features;
  ASSERT_FALSE(connection_->GetProperty("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "Interfaces", features));
  EXPECT_EQ(features.type, 'a');
  ASSERT_NE(features.AsList(), nullptr);

  std::vector<Value> reply;
  EXPECT_TRUE(connection_->Call(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NoSuchMethod"}, reply));
  EXPECT_TRUE(connection_->Call({"org.example.Nobody", "/", "org.example.Nobody", "Ping"}, reply));
  std::unique_ptr<Bus> unreachable;
  EXPECT_TRUE(Bus::Open("unix:path=/nonexistent/bus", unreachable));
}

TEST_F(PlatformDbus, SignalsArriveInOrderAndHandlersMayCallTheBus) {
  NameLog log;
  // Written again by the signal the second connection's end sends, while the
  // test reads it.
  std::atomic<bool> owned_in_handler{false};
  Subscription subscription;
  ASSERT_FALSE(connection_->Subscribe(
      kNameOwnerChanged,
      [&](const Signal& signal) {
        EXPECT_EQ(signal.sender, "org.freedesktop.DBus");
        EXPECT_EQ(signal.member, "NameOwnerChanged");
        bool owned = false;
        if (!connection_->NameHasOwner("org.freedesktop.DBus", owned)) owned_in_handler.store(owned);
        log.Add(signal);
      },
      subscription));

  // Each connection's unique name appears, then disappears when it closes.
  auto first = OpenAnother();
  ASSERT_TRUE(log.WaitFor(1));
  const std::string first_name = log.Names()[0];
  first.reset();
  auto second = OpenAnother();
  ASSERT_TRUE(log.WaitFor(3));
  const auto names = log.Names();
  EXPECT_EQ(names[1], first_name);
  EXPECT_NE(names[2], first_name);
  EXPECT_TRUE(owned_in_handler.load());
}

TEST_F(PlatformDbus, AnEndedSubscriptionHearsNothingMore) {
  NameLog ended;
  NameLog kept;
  Subscription first;
  Subscription second;
  ASSERT_FALSE(connection_->Subscribe(
      kNameOwnerChanged, [&](const Signal& s) { ended.Add(s); }, first));
  ASSERT_FALSE(connection_->Subscribe(
      kNameOwnerChanged, [&](const Signal& s) { kept.Add(s); }, second));
  auto other = OpenAnother();
  ASSERT_TRUE(ended.WaitFor(1));
  ASSERT_TRUE(kept.WaitFor(1));

  first.Reset();
  other.reset();
  ASSERT_TRUE(kept.WaitFor(2));
  EXPECT_EQ(ended.Names().size(), 1U);

  // A handler may end its own subscription, and the bus may go while
  // subscriptions are still held. (The log outlives the subscription that
  // writes to it.)
  NameLog once;
  Subscription self_ending;
  ASSERT_FALSE(connection_->Subscribe(
      kNameOwnerChanged,
      [&](const Signal& s) {
        once.Add(s);
        self_ending.Reset();
      },
      self_ending));
  other = OpenAnother();
  ASSERT_TRUE(once.WaitFor(1));
  connection_.reset();
  EXPECT_EQ(once.Names().size(), 1U);
}

}  // namespace
}  // namespace platform::dbus
