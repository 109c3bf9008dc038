// A client of the service for the acceptance test: listens for notifications
// at the endpoint it is given, drives the service through one session, and
// prints what it did and what it was told, one line each.
//
//   veilpath_ipc_probe <service endpoint> <notification endpoint>
#include "ipc/command_client.h"
#include "ipc/notify_interface.h"
#include "platform/os/utf8.h"
#include "platform/rpc/server.h"
#include "tests/ipc/notify_recorder.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace {

// Upper bound for one notice. A wait ends as soon as the notice is there, so a good run does not
// spend this time.
constexpr std::chrono::seconds kNoticeWait{10};

// The flush of std::endl matters: the parent reads these lines while the process runs and acts on
// one of them, so a line left in the buffer would stall both sides.
void Print(const std::string& line) { std::cout << line << std::endl; }

// Prints the error text when the call itself failed, otherwise the procedure's result, as in
// "connect 0".
void Print(const char* step, const ipc::CallOutcome& outcome) {
  Print(std::string(step) + " " +
        (outcome.error ? "failed: " + outcome.error.message() : std::to_string(outcome.result)));
}

// Collects notices until one starts with `prefix` arrives.
bool WaitFor(Veilpath::testing::NotifyRecorder& recorder, std::vector<std::wstring>& notices,
             std::wstring_view prefix) {
  const auto deadline = std::chrono::steady_clock::now() + kNoticeWait;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& line : recorder.TakeAtLeast(1, std::chrono::milliseconds(100))) notices.push_back(std::move(line));
    // Searches all notices collected so far, so one that arrived before the wait began counts too.
    // The prefixes used in main therefore have to differ from those of earlier notices.
    if (std::any_of(notices.begin(), notices.end(),
                    [&](const std::wstring& line) { return line.starts_with(prefix); })) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Veilpath::testing::NotifyRecorder recorder;
  std::unique_ptr<platform::rpc::Server> listener;
  // Listening starts before the session is opened, so no notice caused by a call can arrive too
  // early. The recorder is declared before the listener that refers to it and so outlives it.
  if (const auto error = platform::rpc::Server::Create(argv[2], {ipc::ClientNotifyInterface(recorder)}, {}, listener)) {
    Print("listen failed: " + error.message());
    return 1;
  }
  std::thread serving([&] { listener->Serve(); });
  Print("listening");

  std::vector<std::wstring> notices;
  std::unique_ptr<ipc::ServiceSession> session;
  if (const auto error = ipc::ServiceSession::Open(argv[1], {}, session)) {
    Print("open failed: " + error.message());
  } else {
    auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    Print("status", session->GetServiceStatus(status));
    Print("state " + std::to_string(status.State) + " servers " + std::to_string(status.ServerCount) + " guid " +
          ipc::GetNarrowText(status.ClientGuid));
    Print("optimal refresh", session->RequestOptimalLocationRefresh());
    Print(WaitFor(recorder, notices, L"pinged") ? "refreshed" : "no ping notice");

    std::int32_t count = 0;
    Print("count", session->GetServerCount(count));
    // A negative count would turn into a huge size in the cast, so it is raised to 0 first.
    std::vector<ipc::ServerWireRecord> list(static_cast<std::size_t>(std::max(count, 0)),
                                            ipc::ZeroRecord<ipc::ServerWireRecord>());
    std::int32_t written = 0;
    Print("list", session->GetServerList(list, written));
    std::string hosts = "hosts";
    for (const auto& server : list) hosts += " " + platform::os::Utf8FromWide(ipc::GetText(server.HostName));
    Print(hosts);

    // An id outside the list is still accepted with 0. The failure arrives as an error notice,
    // which the next line waits for.
    Print("connect unknown", session->ConnectToServer(99));
    Print(WaitFor(recorder, notices, L"error") ? "error told" : "no error notice");
    Print("connect", session->ConnectToServer(2));
    Print(WaitFor(recorder, notices, L"toaster 1") ? "connected" : "no connected toaster");
    Print("disconnect", session->DisconnectFromServer());
    Print(WaitFor(recorder, notices, L"toaster 3") ? "disconnected" : "no disconnected toaster");
    // A close without error prints exactly "close 0", the line on which the parent announces the
    // stop. Changing the text would make the wait below run out.
    Print(std::string("close ") + (session->Close() ? "failed" : "0"));
  }
  Print(WaitFor(recorder, notices, L"stopping") ? "service stopped" : "no stopping notice");
  for (const auto& line : notices) Print("notice " + platform::os::Utf8FromWide(line));
  // Serve returns once listening stops, so this has to come before the join.
  listener->StopListening();
  serving.join();
  return 0;
}
