// Objects a connection serves, names it owns, signals it sends and calls it
// makes without waiting, against a private dbus-daemon.
#include "platform/dbus/bus.h"
#include "tests/fixtures/private_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::dbus {
namespace {

using namespace std::chrono_literals;
using Veilpath::testing::PrivateBus;

constexpr char kPath[] = "/org/example/Counter";
constexpr char kInterface[] = "org.example.Counter";

// What a handler on the connection's thread saw, waited for by the test.
template <typename T>
class HandedOver {
 public:
  // A later value replaces an earlier one; nothing is queued.
  void Set(T value) {
    const std::lock_guard lock(mutex_);
    value_ = std::move(value);
    changed_.notify_all();
  }
  // Gives up after five seconds and returns an empty optional, so a lost callback fails the test
  // instead of hanging it. The predicate also catches a value set before the wait began. The value
  // is copied out, not taken, so a second call returns it again.
  std::optional<T> Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
};

// The Add handler keeps a reference to handler_thread, so the caller's variable must outlive the
// exported object. The other members cover an error the handler chooses itself, a reply that
// breaks its own declared type, and a nested property.
ExportedInterface CounterInterface(std::thread::id& handler_thread) {
  // Methods and properties start empty and are filled below; the one signal, Changed, carries an
  // unsigned integer.
  ExportedInterface counter{kPath, kInterface, {}, {}, {{"Changed", "u"}}};
  counter.methods.push_back({"Add", "ii", "i", [&handler_thread](const MethodCallInfo& call) {
                               handler_thread = std::this_thread::get_id();
                               const auto a = call.arguments.at(0).AsInt32();
                               const auto b = call.arguments.at(1).AsInt32();
                               return MethodReply{{OutValue::Int32(*a + *b)}, {}, {}};
                             }});
  counter.methods.push_back({"Refuse", "", "", [](const MethodCallInfo&) {
                               return MethodReply::Error("org.example.Counter.Refused", "no");
                             }});
  // Declares a text and answers a number: the caller gets an error.
  counter.methods.push_back({"Broken", "", "s", [](const MethodCallInfo&) {
                               return MethodReply{{OutValue::Uint32(1)}, {}, {}};
                             }});
  // An array holding one struct of two integers and eight bytes, so that reading it back goes
  // through three nested containers.
  counter.properties.push_back({"Layout", "a(iiay)", [] {
                                  return OutValue::Array(
                                      "(iiay)", {OutValue::Struct({OutValue::Int32(2), OutValue::Int32(1),
                                                                   OutValue::Bytes({1, 2, 3, 4, 5, 6, 7, 8})})});
                                }});
  return counter;
}

class PlatformDbusExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so no test sees a null connection where
    // the bus cannot be had.
    if (!bus_.missing().empty()) GTEST_SKIP() << bus_.missing();
    ASSERT_FALSE(Bus::Open(bus_.address(), server_));
    ASSERT_FALSE(Bus::Open(bus_.address(), client_));
  }

  // Declared first and so destroyed last: both connections close before the private bus goes away.
  PrivateBus bus_;
  std::unique_ptr<Bus> server_;
  std::unique_ptr<Bus> client_;
};

TEST_F(PlatformDbusExport, MethodsAndPropertiesAnswerOnTheConnectionsThread) {
  std::thread::id handler_thread;
  // Declared after handler_thread, so the export ends before the variable its handler writes to
  // goes out of scope.
  ExportedObject object;
  ASSERT_FALSE(server_->Export(CounterInterface(handler_thread), object));
  const std::string name = server_->UniqueName();
  ASSERT_FALSE(name.empty());

  std::vector<Value> reply;
  ASSERT_FALSE(client_->Call({name, kPath, kInterface, "Add", {std::int32_t{40}, std::int32_t{2}}}, reply));
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].AsInt32(), 42);
  // Read only after Add has answered, since the handler stores its thread id before it returns the
  // reply. A different id shows that the handler did not run on the test's own thread.
  EXPECT_NE(handler_thread, std::this_thread::get_id());

  Value layout;
  ASSERT_FALSE(client_->GetProperty(name, kPath, kInterface, "Layout", layout));
  const auto* icons = layout.AsList();
  ASSERT_NE(icons, nullptr);
  ASSERT_EQ(icons->size(), 1u);
  // Structs read as lists too: the outer list gives the struct, whose fields are then 0 and 1 for
  // the integers and 2 for the bytes.
  const auto& icon = *(*icons)[0].AsList();
  EXPECT_EQ(icon[0].AsInt32(), 2);
  EXPECT_EQ(icon[2].AsBytes()->size(), 8u);

  // Errors: the handler's own, a reply of the wrong type, a wrong argument
  // list, a method or object that is not served.
  const std::vector<MethodCall> refused = {
      {name, kPath, kInterface, "Refuse"},
      {name, kPath, kInterface, "Broken"},
      {name, kPath, kInterface, "Add", {std::string("forty"), std::int32_t{2}}},
      {name, kPath, kInterface, "Subtract", {std::int32_t{1}, std::int32_t{2}}},
      {name, "/org/example/Nothing", kInterface, "Add", {std::int32_t{1}, std::int32_t{2}}},
  };
  for (const auto& call : refused) EXPECT_TRUE(client_->Call(call, reply)) << call.member << " " << call.path;

  // The connection and its unique name stay alive, so the failure of a call that was answered
  // before can only come from the withdrawn object.
  object.Reset();
  EXPECT_TRUE(client_->Call({name, kPath, kInterface, "Add", {std::int32_t{1}, std::int32_t{2}}}, reply));
}

TEST_F(PlatformDbusExport, SignalsReachSubscribersAndNamesHaveOneOwner) {
  HandedOver<std::uint32_t> changed;
  Subscription subscription;
  // The subscription must be in place before the signal is emitted, as the bus does not keep
  // signals for later subscribers. It matches on the server's unique name, which needs no
  // RequestName.
  ASSERT_FALSE(client_->Subscribe(
      {server_->UniqueName(), kPath, kInterface, "Changed"},
      [&](const Signal& signal) { changed.Set(*signal.arguments.at(0).AsUint32()); }, subscription));
  ASSERT_FALSE(server_->EmitSignal(kPath, kInterface, "Changed", {OutValue::Uint32(7)}));
  // After a timeout the optional is empty and compares unequal to 7, so this one line also covers
  // a signal that never came.
  EXPECT_EQ(changed.Wait(), 7u);

  ASSERT_FALSE(server_->RequestName("org.example.Counter"));
  // The second request does not queue behind the owner or replace it; it fails at once, and the
  // name can be had only after the owner releases it below.
  EXPECT_EQ(client_->RequestName("org.example.Counter"), std::errc::file_exists);
  bool owned = false;
  ASSERT_FALSE(client_->NameHasOwner("org.example.Counter", owned));
  EXPECT_TRUE(owned);
  ASSERT_FALSE(server_->ReleaseName("org.example.Counter"));
  EXPECT_FALSE(client_->RequestName("org.example.Counter"));
}

TEST_F(PlatformDbusExport, AsyncCallsAnswerOnTheConnectionsThreadWhichMayCallAgain) {
  std::thread::id handler_thread;
  ExportedObject object;
  ASSERT_FALSE(server_->Export(CounterInterface(handler_thread), object));
  const std::string name = server_->UniqueName();

  // The answering handler calls the bus itself: it runs outside the connection.
  HandedOver<std::pair<std::int32_t, bool>> answer;
  ASSERT_FALSE(client_->CallAsync({name, kPath, kInterface, "Add", {std::int32_t{1}, std::int32_t{2}}},
                                  [&](std::error_code error, const std::vector<Value>& reply) {
                                    bool owned = false;
                                    // A blocking call from within the callback. NameHasOwner
                                    // returns an error code, so called is true only if the call
                                    // succeeded and the server's name has an owner.
                                    const bool called = !client_->NameHasOwner(name, owned) && owned;
                                    answer.Set({error ? -1 : reply.at(0).AsInt32().value_or(-2), called});
                                  }));
  const auto got = answer.Wait();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->first, 3);
  EXPECT_TRUE(got->second);

  HandedOver<std::error_code> failure;
  // Sending succeeds even though the method refuses: CallAsync reports only whether the call went
  // out, and the refusal arrives through the callback.
  ASSERT_FALSE(client_->CallAsync({name, kPath, kInterface, "Refuse"},
                                  [&](std::error_code error, const std::vector<Value>&) { failure.Set(error); }));
  const auto failed = failure.Wait();
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(*failed);
}

// A caller's argument values are counted while they are read: past the bound
// the call gets LimitsExceeded over the bus (which sd-bus reports as
// ENOBUFS), and the handler never sees it.
TEST_F(PlatformDbusExport, ACallWithMoreArgumentValuesThanTheBoundIsRefusedUnread) {
  // Raised on the server connection's thread and read by the test's, hence atomic.
  std::atomic<int> handled{0};
  ExportedInterface counter{kPath, kInterface, {}, {}, {}};
  counter.methods.push_back({"Count", "as", "u", [&handled](const MethodCallInfo& call) {
                               ++handled;
                               const auto count = call.arguments.at(0).AsList()->size();
                               return MethodReply{{OutValue::Uint32(static_cast<std::uint32_t>(count))}, {}, {}};
                             }});
  ExportedObject object;
  ASSERT_FALSE(server_->Export(std::move(counter), object));
  const std::string name = server_->UniqueName();

  // The array is one value and each of its members one more.
  std::vector<Value> reply;
  // With a bound of 4,096, an array of 4,095 strings makes exactly 4,096 values and is still
  // served; one more string makes 4,097 and is refused.
  ASSERT_FALSE(client_->Call(
      {name, kPath, kInterface, "Count", {std::vector<std::string>(kMaxArgumentValues - 1, "x")}}, reply));
  EXPECT_EQ(reply.at(0).AsUint32(), kMaxArgumentValues - 1) << "4,096 values";
  EXPECT_EQ(
      client_->Call({name, kPath, kInterface, "Count", {std::vector<std::string>(kMaxArgumentValues, "x")}}, reply),
      std::errc::no_buffer_space)
      << "4,097 values";
  // Only the call at the bound was counted, so the larger one was turned away before the handler.
  EXPECT_EQ(handled.load(), 1);
}

}  // namespace
}  // namespace platform::dbus
