/*
 * Runs a real server and its clients in one process and checks dispatch, context handles, faults,
 * limits, time-outs and shutdown. A small interface of procedures opens, closes, echoes, throws or
 * blocks, and a test calls them through ClientConnection or sends hand-made frames through
 * RawSocket. An error in RpcCategory is a fault that the server answered with, while other errors
 * mean that the connection itself failed. The Call helper writes its result into the shared
 * reply_, so a call that runs beside others needs a reply of its own.
 */
#include "platform/rpc/fault.h"
#include "tests/fixtures/process_memory.h"
#include "tests/platform/rpc/rpc_fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform::rpc {
namespace {

using Veilpath::testing::kTestInterface;
using Veilpath::testing::ServerFixture;

using std::chrono::milliseconds;

enum : std::uint32_t { kOpen = 0, kClose = 1, kEcho = 2, kThrow = 3, kRaise = 4, kBlock = 5, kLarge = 7 };

constexpr CallLimits kLimits{milliseconds(2000), 1024};

// A connection that writes and reads frames by hand, blocking for at most 2 s.
class RawSocket {
 public:
  explicit RawSocket(const std::filesystem::path& endpoint)
      : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    socklen_t length = 0;
    EXPECT_FALSE(SocketAddress(endpoint, address, length));
    EXPECT_EQ(::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
    // Without this limit a server that fails to close would hang the test. A receive that runs out
    // of time returns -1, which Closed reports as false.
    const timeval limit{2, 0};
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  void Send(std::span<const std::uint8_t> bytes) {
    EXPECT_EQ(::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // An empty result stands for a short or timed-out receive as well as for a header that the
  // decoder refuses.
  std::optional<ReplyHeader> ReceiveReplyHeader() {
    std::array<std::uint8_t, kReplyHeaderSize> bytes{};
    if (::recv(socket_.get(), bytes.data(), bytes.size(), MSG_WAITALL) != static_cast<ssize_t>(bytes.size())) return {};
    return DecodeReplyHeader(bytes);
  }
  // The server closed its end (within the receive time-out).
  bool Closed() {
    // Only an orderly end gives 0. A byte still waiting gives 1, so a reply has to be read before
    // this is asked.
    std::uint8_t byte = 0;
    return ::recv(socket_.get(), &byte, 1, 0) == 0;
  }

 private:
  platform::os::UniqueFd socket_;
};

class RpcServerTest : public ServerFixture {
 protected:
  // An entry holds the procedure's number, its use of a context, the largest payload it takes and
  // its handler.
  Interface TestInterface() {
    Interface served{kTestInterface, {}};
    served.procedures.push_back({kOpen, ContextUse::kNone, 0, [](CallContext& call, auto) {
                                   call.OpenContext();
                                   return Reply{};
                                 }});
    served.procedures.push_back({kClose, ContextUse::kRequired, 0, [](CallContext& call, auto) {
                                   call.CloseContext();
                                   return Reply{};
                                 }});
    // Returns the length as the code and the bytes in reverse, so {1, 2, 3} gives 3 and {3, 2, 1}.
    // An answer that merely repeated the input would be noticed.
    served.procedures.push_back({kEcho, ContextUse::kRequired, 16, [](CallContext&, std::span<const std::uint8_t> in) {
                                   return Reply{static_cast<std::uint32_t>(in.size()), {in.rbegin(), in.rend()}};
                                 }});
    served.procedures.push_back(
        {kThrow, ContextUse::kNone, 0, [](CallContext&, auto) -> Reply { throw std::runtime_error("inside"); }});
    served.procedures.push_back(
        {kRaise, ContextUse::kNone, 0, [](CallContext&, auto) -> Reply { throw RaisedFault(0xC0000005u); }});
    // A test must set release_ before it calls this, and may call it only once, since a promise
    // takes a single value. The handler captures the fixture, which therefore has to outlive the
    // serving.
    served.procedures.push_back({kBlock, ContextUse::kNone, 0, [this](CallContext&, auto) {
                                   entered_.set_value();
                                   release_.wait();
                                   return Reply{7, {}};
                                 }});
    return served;
  }

  std::error_code Call(ClientConnection& connection, std::uint32_t procedure, const ContextToken& context,
                       std::vector<std::uint8_t> payload = {}) {
    return connection.Call(kTestInterface, procedure, context, payload, kLimits, reply_);
  }

  // Returns the token by value, so it survives the next call's write to reply_.
  ContextToken Open(ClientConnection& connection) {
    EXPECT_FALSE(Call(connection, kOpen, {}));
    EXPECT_FALSE(IsNullContext(reply_.context));
    return reply_.context;
  }

  ReplyMessage reply_;
  std::promise<void> entered_;
  std::shared_future<void> release_;
};

TEST_F(RpcServerTest, CallReturnsResultAndOutParameters) {
  Create({TestInterface()});
  Run();
  const auto connection = Connect();
  const auto context = Open(*connection);
  ASSERT_FALSE(Call(*connection, kEcho, context, {1, 2, 3}));
  EXPECT_EQ(reply_.code, 3u);
  EXPECT_EQ(reply_.payload, (std::vector<std::uint8_t>{3, 2, 1}));
  EXPECT_EQ(reply_.context, context);
  PeerCredentials peer;
  ASSERT_FALSE(connection->Peer(peer));
  // Client and server share this process, so the peer's credentials are the test's own.
  EXPECT_EQ(peer.uid, ::geteuid());
  EXPECT_EQ(peer.pid, ::getpid());
}

TEST_F(RpcServerTest, ALargeAnswerGoesOutFromWhereItLiesAndIsHeldUntilTheConnectionMovesOn) {
  // Larger than the socket's buffer: it goes out in several sends.
  std::vector<std::uint8_t> large(1 << 20);
  // The period of 251 does not divide the usual power-of-two buffer sizes, so swapped or repeated
  // blocks would show.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 251);
  std::mutex answers_mutex;
  // Weak pointers watch the answers without keeping them alive, so expired() tells when the server
  // let go. The handler adds to the list on a server thread while the test reads it here, hence
  // the lock.
  std::vector<std::weak_ptr<const std::vector<std::uint8_t>>> answers;  // guarded by answers_mutex
  const auto answer = [&](std::size_t index) {
    const std::lock_guard lock(answers_mutex);
    return answers.at(index);
  };
  Interface served = TestInterface();
  served.procedures.push_back({kLarge, ContextUse::kNone, 0, [&](CallContext&, auto) {
                                 // Each call gets a copy of its own. Once the handler returns,
                                 // only the Reply holds it, since the list has just a weak
                                 // pointer.
                                 auto owner = std::make_shared<const std::vector<std::uint8_t>>(large);
                                 const std::lock_guard lock(answers_mutex);
                                 answers.push_back(owner);
                                 // The two payload bytes go ahead of the attached block, which
                                 // travels as an owner together with a view of its bytes. The
                                 // client sees one payload of 2 + 1048576 bytes.
                                 return Reply{0, {0xA1, 0xA2}, {owner, *owner}};
                               }});
  Create({served});
  Run();
  auto connection = Connect();
  const CallLimits limits{milliseconds(2000), 2 + large.size()};
  ASSERT_FALSE(connection->Call(kTestInterface, kLarge, {}, {}, limits, reply_));
  std::vector<std::uint8_t> expected = {0xA1, 0xA2};
  expected.insert(expected.end(), large.begin(), large.end());
  EXPECT_TRUE(reply_.payload == expected);
  ASSERT_FALSE(Call(*connection, kOpen, {}));
  EXPECT_FALSE(answer(0).expired()) << "held while the connection sent nothing large since";
  ASSERT_FALSE(connection->Call(kTestInterface, kLarge, {}, {}, limits, reply_));
  EXPECT_TRUE(answer(0).expired()) << "let go for the next one";
  connection.reset();
  // Joins the serving thread, so the connection's hold on the answer is gone before the check.
  Stop();
  EXPECT_TRUE(answer(1).expired()) << "let go with the connection";
}

TEST_F(RpcServerTest, ContextHandlesBelongToTheirConnectionAndEndWhenClosed) {
  Create({TestInterface()});
  Run();
  const auto first = Connect();
  const auto second = Connect();
  const auto context = Open(*first);
  ContextToken forged = context;
  // Flipping every bit of one byte gives a token that is sure to differ from the real one.
  forged[0] ^= 0xFF;

  EXPECT_EQ(Call(*first, kEcho, {}), Fault::kNullContext);
  EXPECT_EQ(Call(*first, kEcho, forged), Fault::kContextMismatch);
  EXPECT_EQ(Call(*second, kEcho, context), Fault::kContextMismatch) << "another connection's context";
  ASSERT_FALSE(Call(*first, kClose, context));
  EXPECT_TRUE(IsNullContext(reply_.context)) << "the closed handle comes back null";
  EXPECT_EQ(Call(*first, kEcho, context), Fault::kContextMismatch) << "a closed context";
  EXPECT_EQ(Call(*first, kClose, context), Fault::kContextMismatch);
  EXPECT_FALSE(Call(*first, kEcho, Open(*first))) << "the connection still serves";

  // One connection cannot pile up contexts without end.
  for (std::size_t i = 0; i < Dispatcher::kMaxContextsPerConnection; ++i) ASSERT_FALSE(Call(*second, kOpen, {})) << i;
  // Remembers one open context, so that after the refusal exactly one place can be freed.
  const auto last = reply_.context;
  EXPECT_EQ(Call(*second, kOpen, {}), Fault::kServerTooBusy);
  ASSERT_FALSE(Call(*second, kClose, last));
  EXPECT_FALSE(Call(*second, kOpen, {})) << "a closed context makes room";
}

TEST_F(RpcServerTest, FaultsLeaveTheConnectionServing) {
  Create({TestInterface()});
  Run();
  const auto connection = Connect();
  const auto context = Open(*connection);
  InterfaceId other_version = kTestInterface;
  // Neither another major version nor a minor version above the served 1.0 is accepted.
  other_version.major = 2;
  InterfaceId newer_minor = kTestInterface;
  newer_minor.minor = 1;
  const std::vector<std::uint8_t> none;

  EXPECT_EQ(connection->Call(other_version, kEcho, context, none, kLimits, reply_), Fault::kUnknownInterface);
  EXPECT_EQ(connection->Call(newer_minor, kEcho, context, none, kLimits, reply_), Fault::kUnknownInterface);
  EXPECT_EQ(Call(*connection, 14, context, {1, 2}), Fault::kProcedureOutOfRange);
  EXPECT_EQ(Call(*connection, kThrow, {}), Fault::kCallFailed);
  // The code that the handler raised reaches the caller unchanged, unlike the plain exception
  // above, which becomes kCallFailed. The value is an int, so it is cast back to compare the
  // unsigned code.
  const auto raised = Call(*connection, kRaise, {});
  EXPECT_EQ(raised.category(), RpcCategory());
  EXPECT_EQ(static_cast<std::uint32_t>(raised.value()), 0xC0000005u);
  // The context opened before all these faults must still be valid.
  ASSERT_FALSE(Call(*connection, kEcho, context, {9}));
  EXPECT_EQ(reply_.payload, std::vector<std::uint8_t>{9});
}

TEST_F(RpcServerTest, OversizedCallIsRefusedUnreadAndTheServerGoesOn) {
  Create({TestInterface()});
  Run();
  const auto connection = Connect();
  const auto context = Open(*connection);
  // One byte more than the 16 that the echo procedure takes.
  EXPECT_EQ(Call(*connection, kEcho, context, std::vector<std::uint8_t>(17)), Fault::kInvalidBound);

  // A header announcing 4 GiB is answered at once, before any payload, and the
  // connection closed.
  RawSocket raw(endpoint_);
  // The context belongs to the other connection, yet the expected fault concerns the size, so the
  // size has to be checked before the context.
  raw.Send(EncodeCallHeader({kTestInterface, kEcho, context, 0xFFFFFFFFu}));
  const auto reply = raw.ReceiveReplyHeader();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, ReplyKind::kFault);
  EXPECT_EQ(reply->code, static_cast<std::uint32_t>(Fault::kInvalidBound));
  EXPECT_TRUE(raw.Closed());

  const auto other = Connect();
  EXPECT_FALSE(Call(*other, kEcho, Open(*other), {1})) << "the server still serves";
}

TEST_F(RpcServerTest, RefusedCallerGetsAccessDenied) {
  ServerOptions options;
  // Returns false for the user who runs the test, so this very client is refused. Connecting still
  // works, and the refusal arrives as the answer to the first call.
  options.admit = [](const PeerCredentials& peer) { return peer.uid != ::geteuid(); };
  Create({TestInterface()}, options);
  Run();
  EXPECT_EQ(Call(*Connect(), kOpen, {}), Fault::kAccessDenied);
}

TEST_F(RpcServerTest, ConnectionsOverTheCapAreTurnedAway) {
  ServerOptions options;
  options.max_connections = 1;
  options.reserved_for_root = 0;  // whoever runs the test
  Create({TestInterface()}, options);
  Run();
  const auto first = Connect();
  EXPECT_FALSE(Call(*first, kOpen, {}));
  // The temporary connection lives until the end of the statement, long enough to receive its
  // answer.
  EXPECT_EQ(Call(*Connect(), kOpen, {}), Fault::kServerTooBusy);
  // Uses the context from the first call, so the refused call in between must have left
  // reply_.context as it was.
  EXPECT_FALSE(Call(*first, kEcho, reply_.context, {1})) << "the first connection is still served";
}

// The socket accepts connections from Create on, so the call's bytes wait there until Serve picks
// them up.
TEST_F(RpcServerTest, CallsMadeBeforeServingWaitForIt) {
  Create({TestInterface()});
  const auto connection = Connect();
  auto call = std::async(std::launch::async, [&] { return Call(*connection, kOpen, {}); });
  // The call must still be pending after 100 ms. Run follows well within the call's own limit of 2
  // s.
  EXPECT_EQ(call.wait_for(milliseconds(100)), std::future_status::timeout);
  Run();
  EXPECT_FALSE(call.get());
}

TEST_F(RpcServerTest, StopEndsIdleConnectionsAndLetsARunningCallFinish) {
  std::promise<void> release;
  release_ = release.get_future().share();
  Create({TestInterface()});
  Run();
  const auto idle = Connect();
  const auto context = Open(*idle);
  const auto busy = Connect();
  ReplyMessage busy_reply;
  auto call =
      std::async(std::launch::async, [&] { return busy->Call(kTestInterface, kBlock, {}, {}, kLimits, busy_reply); });
  // Waits until the handler is running. Otherwise the stop could come before the server has taken
  // the call, and there would be no running call to finish.
  entered_.get_future().wait();
  // Stops while the handler is still blocked and releases it only afterwards, so the reply has to
  // be sent during the shutdown.
  server_->StopListening();
  release.set_value();
  serving_.join();  // also waited for the idle connection's thread
  EXPECT_FALSE(served_);
  const auto ended = Call(*idle, kEcho, context, {1});
  // The error must not be a fault: nobody answered this call, its connection was already gone.
  EXPECT_TRUE(ended && ended.category() != RpcCategory()) << "the idle connection was ended: " << ended.message();
  EXPECT_FALSE(call.get());
  EXPECT_EQ(busy_reply.code, 7u);
}

TEST_F(RpcServerTest, ASilentServerOrCallerIsCutOffAtItsBound) {
  std::promise<void> release;
  release_ = release.get_future().share();
  ServerOptions options;
  // Bounds how long a frame may take to arrive once begun, which is what the raw caller below runs
  // into.
  options.frame_timeout = milliseconds(100);
  Create({TestInterface()}, options);
  Run();
  const auto connection = Connect();
  EXPECT_EQ(connection->Call(kTestInterface, kBlock, {}, {}, {milliseconds(100), 1024}, reply_), std::errc::timed_out);
  // The timed-out call closes the connection, so a late reply cannot be taken for the answer to a
  // later call.
  EXPECT_EQ(Call(*connection, kOpen, {}), std::errc::not_connected);
  // Has to happen before the test ends, or the fixture would wait for a handler that never
  // returns.
  release.set_value();

  // A caller that stops in the middle of its frame is disconnected.
  RawSocket raw(endpoint_);
  const auto header = EncodeCallHeader({kTestInterface, kOpen, {}, 0});
  // Ten bytes are less than a header, so the server is left waiting in the middle of a frame.
  raw.Send(std::span(header).first(10));
  EXPECT_TRUE(raw.Closed());
}

TEST_F(RpcServerTest, AConnectionIdleLongerThanItsBoundIsClosed) {
  ServerOptions options;
  options.idle_timeout = milliseconds(100);
  Create({TestInterface()}, options);
  Run();
  const auto connection = Connect();
  const auto context = Open(*connection);
  // Sends nothing at all, so the bound must also hold for a connection that has not made its first
  // call.
  RawSocket never_calls(endpoint_);
  EXPECT_TRUE(never_calls.Closed()) << "closed within the raw socket's 2 s";
  // The server ends it once its own thread comes round; how soon is the machine's.
  for (int tries = 0; tries < 500 && connection->IsOpen(); ++tries) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(connection->IsOpen());
  const auto ended = Call(*connection, kEcho, context, {1});
  EXPECT_TRUE(ended && ended.category() != RpcCategory()) << "the idle connection ended: " << ended.message();
  const auto again = Connect();
  EXPECT_TRUE(again->IsOpen());
  EXPECT_FALSE(Call(*again, kEcho, Open(*again), {1})) << "a new connection is served";
}

TEST_F(RpcServerTest, AnAnnouncedPayloadTakesMemoryOnlyAsItArrives) {
  constexpr std::uint32_t kHuge = 1u << 30;
  Interface served = TestInterface();
  // The procedure allows the full 1 GiB, so the call is not refused for its size and the server
  // really starts to receive the payload.
  served.procedures.push_back({6, ContextUse::kNone, kHuge, [](CallContext&, auto) { return Reply{}; }});
  ServerOptions options;
  options.frame_timeout = milliseconds(200);
  Create({served}, options);
  Run();
  // Taken once the server runs, so only later growth counts. A peak does not fall, so the
  // difference below cannot wrap under zero.
  const auto before = Veilpath::testing::PeakResidentBytes();
  RawSocket raw(endpoint_);
  raw.Send(EncodeCallHeader({kTestInterface, 6, {}, kHuge}));
  raw.Send(std::vector<std::uint8_t>(1000, 7));
  EXPECT_TRUE(raw.Closed()) << "the rest never came";
  // Only 1000 bytes arrive, so reserving and touching the announced 1 GiB would break the 64 MiB
  // bound by far.
  EXPECT_LT(Veilpath::testing::PeakResidentBytes() - before, std::size_t{64} << 20);
}

TEST_F(RpcServerTest, LiveEndpointIsNotTakenOverButAStaleOneIs) {
  Create({TestInterface()});
  std::unique_ptr<Server> second;
  // The first server is not even serving yet; holding the endpoint is enough to keep a second one
  // out.
  EXPECT_EQ(Server::Create(endpoint_, {}, {}, second), std::errc::address_in_use);
  // A socket file nobody listens on any more.
  const platform::os::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  socklen_t length = 0;
  const auto stale_path = temp_.path() / "stale";
  ASSERT_FALSE(SocketAddress(stale_path, address, length));
  // Binding creates the socket file, but without a listen call nobody can connect to it. That is
  // how the leftover of a dead server looks, and Create has to replace it.
  ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
  EXPECT_FALSE(Server::Create(stale_path, {TestInterface()}, {}, second));
}

}  // namespace
}  // namespace platform::rpc
