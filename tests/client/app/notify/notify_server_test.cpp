/*
 * Runs the client's notify server on a socket in a temporary folder and calls it the way the
 * service would, through ClientNotifyBinding. Start puts the socket there, a binding connects to
 * it, and each call ends up in a NotifyRecorder that the test then empties and compares. The tests
 * also cover stopping, a session number that gets no endpoint, a socket already in use and a
 * caller with another user id. That last one forks a child process, because the test process has
 * to keep its own rights.
 */
#include "client/app/notify/notify_server.h"

#include "ipc/notify_client.h"
#include "platform/rpc/fault.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/ipc/notify_recorder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ipc::ClientNotifyBinding> Bind(const std::filesystem::path& endpoint) {
  std::unique_ptr<ipc::ClientNotifyBinding> binding;
  // Connect hands back an error that tests false on success. EXPECT does not end the test, so
  // callers check the binding for null before using it.
  EXPECT_FALSE(ipc::ClientNotifyBinding::Connect(endpoint, 1000ms, 3000ms, binding));
  return binding;
}

TEST(ClientNotifyServer, ServesTheSessionsEndpointUntilStopped) {
  TempFolder folder;
  NotifyRecorder routines;
  ClientNotifyServer server;
  ASSERT_FALSE(server.Start(folder.path(), 3, routines));
  ASSERT_TRUE(server.Serving());
  const auto endpoint = folder.path() / "VeilpathStandaloneEndpoint_3";
  EXPECT_EQ(server.Endpoint(), endpoint);
  struct stat socket {};
  ASSERT_EQ(::lstat(endpoint.c_str(), &socket), 0);
  // st_mode also holds the file type; the mask leaves the permission bits, here read and write for
  // the owner alone.
  EXPECT_EQ(socket.st_mode & 0777, 0600u);

  const auto binding = Bind(endpoint);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->NotifyStateChanged(3).result, 0u);
  EXPECT_EQ(binding->NotifyToaster(1, L"ssid").result, 0u);
  // Both calls must arrive in the order they were made. The 4 in "toaster 1 4" is the length of
  // "ssid".
  EXPECT_EQ(routines.TakeAtLeast(2, 5000ms), (std::vector<std::wstring>{L"state 3", L"toaster 1 4"}));

  server.Stop();
  // Stopping a second time must do no harm.
  server.Stop();
  // After the stop, a binding that was already connected gets no answer, and a new connection
  // fails as well.
  EXPECT_FALSE(binding->NotifyStateChanged(2).Returned());
  std::unique_ptr<ipc::ClientNotifyBinding> late;
  EXPECT_TRUE(ipc::ClientNotifyBinding::Connect(endpoint, 200ms, 200ms, late));
}

// The limit lies between four and five digits: 1234 gets a name, 12345 gets none. Start then
// reports no error and creates nothing in the folder, so only Serving tells a caller that no
// server is running.
TEST(ClientNotifyServer, ASessionWithoutAnEndpointNameServesNothing) {
  TempFolder folder;
  NotifyRecorder routines;
  ClientNotifyServer server;
  EXPECT_EQ(MakeOwnNotifyEndpoint(12345), std::nullopt);
  EXPECT_EQ(MakeOwnNotifyEndpoint(1234), L"VeilpathStandaloneEndpoint_1234");
  EXPECT_FALSE(server.Start(folder.path(), 12345, routines));
  EXPECT_FALSE(server.Serving());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(ClientNotifyServer, AStartedClientsSocketIsNotTakenOver) {
  TempFolder folder;
  NotifyRecorder routines;
  ClientNotifyServer first;
  ASSERT_FALSE(first.Start(folder.path(), 2, routines));
  ClientNotifyServer second;
  EXPECT_EQ(second.Start(folder.path(), 2, routines), std::errc::address_in_use);
}

// Runs `work` in a child process as uid and gid 65534; its exit code.
int AsNobody(const std::function<int()>& work) {
  // The child leaves through _exit on both paths, so it never returns into the test runner or runs
  // the parent's destructors.
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t nobody = 65534;
    // The order matters: groups and gid go first, because once the uid is no longer root the
    // process may not change them. Exit code 100 marks a failure here, apart from the codes 1 to 3
    // that the work returns.
    if (::setgroups(1, &nobody) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(100);
    }
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 101 stands for a child that did not exit by itself, for example one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(ClientNotifyServer, AnotherUserIsRefusedEvenWhereTheSocketLetsItIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
  TempFolder folder;
  // Others must be able to pass through the folder, or the first refusal would come from the
  // folder and not from the socket's own mode.
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  NotifyRecorder routines;
  ClientNotifyServer server;
  ASSERT_FALSE(server.Start(folder.path(), 4, routines));
  const auto endpoint = server.Endpoint();
  // Exit codes: 1 means no connection, 2 a call refused with access denied, 3 any other outcome,
  // including a call that went through.
  const auto call_as_nobody = [&] {
    std::unique_ptr<ipc::ClientNotifyBinding> binding;
    if (ipc::ClientNotifyBinding::Connect(endpoint, 1000ms, 3000ms, binding)) return 1;  // cannot connect
    const auto outcome = binding->NotifyStateChanged(3);
    return outcome.error == platform::rpc::Fault::kAccessDenied ? 2 : 3;
  };
  EXPECT_EQ(AsNobody(call_as_nobody), 1) << "the 0600 socket";
  // Opens the socket to everyone, so that the connection succeeds and the server's own check of
  // the caller is what remains.
  ASSERT_EQ(::chmod(endpoint.c_str(), 0666), 0);
  EXPECT_EQ(AsNobody(call_as_nobody), 2) << "admitted by the socket, refused by the server";
  // Neither attempt may have reached the routines.
  EXPECT_TRUE(routines.Take().empty());
}

}  // namespace
}  // namespace Veilpath::testing
