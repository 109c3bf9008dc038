/*
 * Checks where each notify routine posts its window message and what it returns. A table-driven
 * test runs every routine under three link states, first with no window handles set, then with a
 * recorder standing in for the tray and another for the main window. The routines and the test
 * share one ClientWords object, which carries the link state and both handles. Posted messages
 * reach a recorder when RunPendingMessages runs, so the recorded lines can be compared after that
 * call. A second test covers the ping and a payload whose window has gone.
 */
#include "client/app/notify/notify_routines.h"

#include "client/app/shared/client_messages.h"
#include "platform/ui/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A window that writes down each message with what its payload held.
class PayloadRecorder final : public platform::ui::MessageTarget {
 public:
  PayloadRecorder() : handle_(platform::ui::RegisterTarget(*this)) {}
  ~PayloadRecorder() override { platform::ui::UnregisterTarget(handle_); }

  // Turns the message into text at once. For three of the messages wparam is a pointer to the
  // payload, so the recorder keeps a copy of what it reads and no pointer that would have to stay
  // valid after the call.
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    std::wstring line = std::to_wstring(message) + L" " + std::to_wstring(lparam);
    if (message == WM_KW_STATUS_RECORD) {
      line += L" state " + std::to_wstring(reinterpret_cast<const ipc::ServiceStatusRecord*>(wparam)->State);
    } else if (message == WM_KW_TOASTER_EVENT) {
      line += L" text \"" + *reinterpret_cast<const std::wstring*>(wparam) + L"\"";
    } else if (message == WM_KW_STATE_NOTICE) {
      // The third of the five values is enough to tell the payload arrived: the test's notice is
      // {0, 0, 9, 0, 0}, which gives "notice 9".
      line += L" notice " + std::to_wstring(reinterpret_cast<const ipc::StateNotice*>(wparam)->Values[2]);
    } else {
      line += L" w " + std::to_wstring(wparam);
    }
    lines.push_back(line);
    return 0;
  }

  platform::ui::WindowHandle Handle() const { return handle_; }
  std::vector<std::wstring> lines;

 private:
  platform::ui::WindowHandle handle_;
};

// Must build exactly the text WindowProc records, since the test compares whole strings. The space
// before the rest is added here, so Line(WM_KW_ERROR_EVENT, 8, L"w 1") ends in " 8 w 1".
std::wstring Line(std::uint32_t message, std::intptr_t lparam, const std::wstring& rest) {
  return std::to_wstring(message) + L" " + std::to_wstring(lparam) + L" " + rest;
}

struct RoutineCase {
  const char* name;
  std::function<std::uint32_t(VeilpathNotifyRoutines&)> call;
  bool to_tray;               // else to the main window
  bool posted_when_unlinked;  // only the stopping notice
  std::wstring line;          // what the target gets; empty: nothing ever
  // Expected under all three link states, so a call that posts nothing because the link is down
  // still returns this value.
  std::uint32_t result;       // with a target
};

TEST(NotifyRoutines, EachCallPostsToItsTargetByLinkAndWindow) {
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  status.State = 3;
  const ipc::StateNotice notice{{0, 0, 9, 0, 0}};
  const RoutineCase cases[] = {
      {"state notice", [&](auto& r) { return r.NotifyStateNotice(notice); }, true, false,
       Line(WM_KW_STATE_NOTICE, 0, L"notice 9"), 0},
      {"service stopping", [](auto& r) { return r.NotifyServiceStopping(); }, true, true,
       Line(WM_KW_SERVICE_LINK, kServiceGone, L"w 1"), 0},
      {"server list changed", [](auto& r) { return r.NotifyServerListChanged(); }, false, false,
       Line(WM_KW_SERVERS_CHANGED, 0, L"w 0"), 0},
      {"error changed", [](auto& r) { return r.NotifyErrorChanged(1, 8); }, true, false,
       Line(WM_KW_ERROR_EVENT, 8, L"w 1"), 0},
      {"state changed", [](auto& r) { return r.NotifyStateChanged(4); }, true, false,
       Line(WM_KW_STATE_CHANGED, 4, L"w 0"), 0},
      {"status changed", [&](auto& r) { return r.NotifyStatusChanged(status); }, false, false,
       Line(WM_KW_STATUS_RECORD, 0, L"state 3"), 0},
      {"toaster", [](auto& r) { return r.NotifyToaster(1, L"Office WiFi"); }, true, false,
       Line(WM_KW_TOASTER_EVENT, 1, L"text \"Office WiFi\""), 0},
      {"toaster without text", [](auto& r) { return r.NotifyToaster(3, L""); }, true, false,
       Line(WM_KW_TOASTER_EVENT, 3, L"text \"\""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each link state gets new words, routines and recorders, so no count or line carries over
    // from the round before.
    for (const std::int32_t link : {kLinkNotYet, kLinked, kServiceGone}) {
      ClientWords words;
      int spoke = 0;
      VeilpathNotifyRoutines routines(words, [&spoke] { ++spoke; });
      // Set after the routines were built, so the round depends on the link state being read at
      // the time of the call.
      words.ServiceLinkState = link;
      // Neither handle is set yet. The result is 6 whatever the link state, for the stopping
      // notice too.
      EXPECT_EQ(c.call(routines), 6u) << "no target window, link " << link;

      PayloadRecorder tray;
      PayloadRecorder main;
      words.TrayWindowHandle = tray.Handle();
      words.MainWindowHandle = main.Handle();
      EXPECT_EQ(c.call(routines), c.result) << "link " << link;
      // The call above only queues its message; without this step both recorders would still be
      // empty.
      platform::ui::RunPendingMessages();
      const auto& target = c.to_tray ? tray : main;
      const auto& other = c.to_tray ? main : tray;
      const bool posted = link == kLinked || c.posted_when_unlinked;
      // Compares the whole list, so a message posted twice fails as surely as one missing or one
      // with the wrong payload.
      EXPECT_EQ(target.lines, posted ? std::vector<std::wstring>{c.line} : std::vector<std::wstring>{})
          << "link " << link;
      EXPECT_TRUE(other.lines.empty());
      // A notice while not linked says the service runs: the watcher binds at once.
      EXPECT_EQ(spoke, link != kLinked && !c.posted_when_unlinked ? 1 : 0) << "link " << link;
    }
  }
}

TEST(NotifyRoutines, APingIsNotImplementedAndAPayloadForAWindowGoneIsFreed) {
  ClientWords words;
  words.ServiceLinkState = kLinked;
  VeilpathNotifyRoutines routines(words);
  // Returns 120 even though the link is up.
  EXPECT_EQ(routines.NotifyServerPinged(ipc::ZeroRecord<ipc::ServerWireRecord>()), 120u);
  {
    PayloadRecorder main;
    words.MainWindowHandle = main.Handle();
    EXPECT_EQ(routines.NotifyStatusChanged(ipc::ZeroRecord<ipc::ServiceStatusRecord>()), 0u);
    // TrayWindowHandle was never set, so this fails with 6 while the call before it found its
    // window. A thousand characters need memory from the heap, so a copy of the text that was not
    // freed would show as a leak.
    EXPECT_EQ(routines.NotifyToaster(1, std::wstring(1000, L'x')), 6u) << "no tray yet";
  }
  // The main window went before its message ran: the record goes with it
  // (the sanitizer build sees no leak).
  platform::ui::RunPendingMessages();
}

}  // namespace
