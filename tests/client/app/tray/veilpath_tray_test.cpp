/*
 * Drives one tray window by sending it messages and checks every visible effect: calls on a fake
 * owner, text commands reaching a fake application, messages passed on to a recorded main window,
 * and the tray's own state and tooltip. Handling is synchronous, so results are asserted right
 * after each send; only quitting goes through the message pump. The harness's shared words link
 * the parts, and the tray finds the main window through the handle stored there. A test must
 * therefore set that handle before it sends a message it expects to see forwarded.
 */
#include "client/app/tray/veilpath_tray.h"

#include "client/app/shared/client_messages.h"
#include "client/app/tray_icon/tray_menu.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/ui_language.h"
#include "platform/os/wait.h"
#include "platform/tray/tray_icon.h"
#include "tests/client/app/fixtures/client_harness.h"
#include "tests/client/app/fixtures/message_recorder.h"
#include "tests/client/app/toasters/toaster_fakes.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

namespace message = platform::ui::message;

// Logs calls as text in one list, so a single comparison checks their order and that nothing else
// was called.
class RecordingTrayOwner final : public TrayOwner {
 public:
  void ShowMainWindow() override { calls.push_back("show"); }
  void OnConnectButton() override { calls.push_back("connect button"); }
  void RunQueuedCommands(platform::ui::WindowHandle owner) override {
    calls.push_back("queue " + std::to_string(owner));
  }
  void StartServiceWatcher() override { calls.push_back("watcher"); }
  void OnLinkUp() override { calls.push_back("link-up"); }
  void EndSession() override { calls.push_back("end session"); }
  // Not logged, so the expected lists do not depend on how often the tray asks. Null, the default,
  // means no toaster decisions are made.
  ToasterServices* Toasters() override { return toasters; }
  void ShowTutorial() override { calls.push_back("tutorial"); }
  std::vector<std::string> calls;
  ToasterServices* toasters = nullptr;
};

// The tray is never handed this object, yet its text commands arrive here, so an instance must
// exist while commands are sent. Returning true reports each one as handled.
class CommandApp final : public QvApp {
 public:
  explicit CommandApp(platform::os::Clock& clock) : QvApp(QvAppOptions{&clock, false, {}}) {}
  bool OnQvCommand(QvHtm_Command& command) override {
    commands.push_back(command.text);
    return true;
  }
  std::vector<std::wstring> commands;
};

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() {
    tray_.CreateTrayWindow(L"Quorv Veilpath: Disconnected", {});
    UiLanguage = 1033;
  }
  // UiLanguage is a global, so it is put back to keep one test's language out of the next.
  ~TrayTest() override { UiLanguage = 0; }

  // Polls without blocking. The event resets itself, so a true result also consumes the signal,
  // and a second call returns false until the event is set again.
  bool GoSet() const {
    return platform::os::WaitOne(go_, platform::os::Milliseconds(0), platform::os::RealClock::Instance()).signalled();
  }

  ClientHarness harness_;
  CommandApp app_{harness_.clock};
  RecordingTrayOwner owner_;
  MessageRecorder main_;
  std::shared_ptr<platform::os::Event> go_ = platform::os::Event::Create(platform::os::ResetMode::kAuto, false);
  // Declared last because it is built from the harness, the owner and the event; it is also
  // destroyed first, while they are still alive.
  VeilpathTray tray_{harness_.words, harness_.link, owner_, go_};
};

TEST_F(TrayTest, TheWindowIsKnownToTheOtherThreads) {
  EXPECT_NE(tray_.Handle(), 0u);
  EXPECT_EQ(harness_.words.TrayWindowHandle.load(), tray_.Handle());
  EXPECT_EQ(tray_.Tooltip(), L"Quorv Veilpath: Disconnected");
  EXPECT_FALSE(tray_.AddTrayIcon()) << "no notification area yet";
}

TEST_F(TrayTest, CommandsOfTheMenu) {
  platform::ui::SendMessage(tray_.Handle(), message::kCommand, kTrayOpen, 0);
  platform::ui::SendMessage(tray_.Handle(), message::kCommand, kTrayConnect, 0);
  platform::ui::SendMessage(tray_.Handle(), message::kCommand, kTrayDisconnect, 0);
  // Disconnect leaves no entry here: unlike Connect it does not go to the owner but to the
  // application as a text command.
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"show", "connect button"}));
  EXPECT_EQ(app_.commands, std::vector<std::wstring>{L"app:stop_veil_path"});
}

TEST_F(TrayTest, ExitClosesTheMainWindowAndQuits) {
  for (const auto& [message_number, wparam] :
       {std::pair{message::kCommand, std::uintptr_t{kTrayExit}}, std::pair{WM_KW_QUIT, std::uintptr_t{0}}}) {
    harness_.words.MainWindowHandle = main_.Handle();
    platform::ui::SendMessage(tray_.Handle(), message_number, wparam, 0);
    EXPECT_EQ(main_.received.size(), 1u);
    EXPECT_EQ(main_.received[0].message, message::kClose);
    // Emptied so that the size check of the second round counts only that round's close message.
    main_.received.clear();
    // Drains the queue until the pump returns false, so the first round's quit is not left over
    // for the second.
    while (platform::ui::PumpMessage()) {
    }
    EXPECT_EQ(platform::ui::QuitExitCode(), 0);
  }
  harness_.words.MainWindowHandle = 0;
  platform::ui::SendMessage(tray_.Handle(), WM_KW_QUIT, 0, 0);
  while (platform::ui::PumpMessage()) {
  }
  EXPECT_TRUE(main_.received.empty()) << "no main window to close";
}

TEST_F(TrayTest, ALinkUpReadsTheStateAndAStoppingServiceRestartsTheWatcher) {
  harness_.words.MainWindowHandle = main_.Handle();
  harness_.service.SetState(3);
  // The fake service is already in state 3, but its link is not up, so the tray cannot read it and
  // stays at 2. The owner hears of the link all the same.
  platform::ui::SendMessage(tray_.Handle(), WM_KW_SERVICE_LINK, 0, kLinked);
  EXPECT_EQ(tray_.TrayState(), 2) << "the service could not be asked yet";
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"link-up"});
  harness_.LinkUp();
  platform::ui::SendMessage(tray_.Handle(), WM_KW_SERVICE_LINK, 0, kLinked);
  EXPECT_EQ(tray_.TrayState(), 3);
  EXPECT_EQ(tray_.Tooltip(), L"Quorv Veilpath: Connected");
  platform::ui::SendMessage(tray_.Handle(), WM_KW_SERVICE_LINK, 1, kServiceGone);
  platform::ui::SendMessage(tray_.Handle(), WM_KW_SERVICE_LINK, 0, kServiceGone);
  // Two messages of a gone service, differing only in wparam, add a single "watcher" entry.
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"link-up", "link-up", "watcher"}));
  EXPECT_EQ(tray_.TrayState(), 3) << "a lost link leaves the icon";
  // All four messages reach the main window unchanged and in order, including the first, whose
  // state could not be read.
  EXPECT_EQ(main_.Of(WM_KW_SERVICE_LINK),
            (std::vector<MessageRecorder::Received>{{WM_KW_SERVICE_LINK, 0, kLinked},
                                                    {WM_KW_SERVICE_LINK, 0, kLinked},
                                                    {WM_KW_SERVICE_LINK, 1, kServiceGone},
                                                    {WM_KW_SERVICE_LINK, 0, kServiceGone}}));
}

TEST_F(TrayTest, StatesSetTheTooltipAndReadyOrConnectedTheGoEvent) {
  // One tray walks through all rows in turn. State 4 expects no go signal although 3 has just set
  // it, because the check for 3 consumed it. An unknown state such as 9 is kept as the tray's
  // state but shown as Disconnected.
  const std::tuple<std::intptr_t, const wchar_t*, bool> cases[] = {
      {0, L"Quorv Veilpath: Disconnected", false}, {1, L"Quorv Veilpath: Disconnected", false},
      {2, L"Quorv Veilpath: Disconnected", true},  {3, L"Quorv Veilpath: Connected", true},
      {4, L"Quorv Veilpath: Connecting", false},   {5, L"Quorv Veilpath: Disconnecting", false},
      {6, L"Quorv Veilpath: Disconnected", false}, {9, L"Quorv Veilpath: Disconnected", false},
  };
  for (const auto& [state, tooltip, go] : cases) {
    platform::ui::SendMessage(tray_.Handle(), WM_KW_STATE_CHANGED, 0, state);
    EXPECT_EQ(tray_.TrayState(), state);
    EXPECT_EQ(tray_.Tooltip(), tooltip) << state;
    EXPECT_EQ(GoSet(), go) << state;
  }
}

TEST_F(TrayTest, ErrorsGoOnToTheMainWindowQueuedCommandsToTheApplication) {
  // No main window handle is set yet, so this error is dropped, not held back: the list below has
  // only {1, 14}.
  platform::ui::SendMessage(tray_.Handle(), WM_KW_ERROR_EVENT, 0, 8);
  harness_.words.MainWindowHandle = main_.Handle();
  platform::ui::SendMessage(tray_.Handle(), WM_KW_ERROR_EVENT, 1, 14);
  EXPECT_EQ(main_.Of(WM_KW_ERROR_EVENT), (std::vector<MessageRecorder::Received>{{WM_KW_ERROR_EVENT, 1, 14}}));
  platform::ui::SendMessage(tray_.Handle(), WM_KW_RUN_QUEUED_COMMAND, 42, 0);
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"queue 42"});
}

TEST_F(TrayTest, ClicksOfTheIconTheTutorialAndTheEventsOfToasters) {
  platform::ui::SendMessage(tray_.Handle(), WM_KW_TRAY_NOTIFY, 139, platform::tray::kLeftButtonUp);
  // The wrong icon id: "show" is expected once, from the click on 139 alone.
  platform::ui::SendMessage(tray_.Handle(), WM_KW_TRAY_NOTIFY, 138, platform::tray::kLeftButtonUp);
  platform::ui::SendMessage(tray_.Handle(), message::kCommand, 141, 0);
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"show", "tutorial"}));

  // Without toasters nothing is decided; with them, events reach the decisions.
  platform::ui::SendMessage(tray_.Handle(), WM_KW_ERROR_EVENT, 1, 14);
  KWToasterManager manager{ToasterPacing{}};
  FakeToasterServices toasters{manager};
  toasters.full_screen = true;
  owner_.toasters = &toasters;
  // Of the three errors only 14 leaves an analytics entry; 0 and 3 leave none.
  for (const std::intptr_t error : {0, 3, 14}) platform::ui::SendMessage(tray_.Handle(), WM_KW_ERROR_EVENT, 1, error);
  EXPECT_EQ(toasters.analytics, std::vector<std::int32_t>{14});
  const std::wstring ssid = L"Cafe";
  // The message carries a pointer, not the text, so the string must live until the send returns.
  // The next event passes null instead.
  platform::ui::SendMessage(tray_.Handle(), WM_KW_TOASTER_EVENT, reinterpret_cast<std::uintptr_t>(&ssid), 27);
  platform::ui::SendMessage(tray_.Handle(), WM_KW_TOASTER_EVENT, 0, 31);
  EXPECT_EQ(toasters.url_requests, (std::vector<std::wstring>{L"227", L"290"}));
  // The owner is a fixture member and outlives these local toasters, so the pointer must not be
  // left dangling for the tray's teardown.
  owner_.toasters = nullptr;
}

TEST_F(TrayTest, TheEndOfTheSession) {
  // Answering 1 agrees to the end of the session but must not end anything yet. Only the later
  // message with a nonzero wparam does; zero there means the end was called off.
  EXPECT_EQ(platform::ui::SendMessage(tray_.Handle(), WM_QUERYENDSESSION, 0, 0), 1);
  platform::ui::SendMessage(tray_.Handle(), message::kEndSession, 0, 0);
  EXPECT_TRUE(owner_.calls.empty()) << "the session goes on";
  platform::ui::SendMessage(tray_.Handle(), message::kEndSession, 1, 0);
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"end session"});
}

}  // namespace
}  // namespace Veilpath::testing
