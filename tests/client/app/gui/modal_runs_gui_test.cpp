// The whole client's modal runs on the display: the session's end ends the
// client whatever message box is open, and a remote-content dialog asked for
// while a modal dialog runs waits until that one ended.
#include "client/app/shared/client_messages.h"
#include "client/app/toasters/toaster_kinds.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "platform/os/wait.h"
#include "platform/ui/modal_loop.h"
#include "tests/client/app/gui/gui_app_fixture.h"

#include <csignal>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

// The end of the session while a message box is open, on its page or the
// plain box of a program without the page: the box's run ends as its Cancel
// would, the client shuts down and its loop ends, in well under two seconds
// (the page's box used to give way to the plain box, which the quit did not
// end).
TEST_F(ClientGuiTest, SigtermWhileAMessageBoxIsOpenEndsTheClient) {
  const kzr::common_ui::ResourceModule no_page({}, {});
  struct BoxCase {
    const char* name;
    kzr::common_ui::ModuleHandle module;
  };
  for (const BoxCase& box_case : {BoxCase{"the page's box", nullptr}, BoxCase{"the plain box", &no_page}}) {
    SCOPED_TRACE(box_case.name);
    adjust_parts_ = [](ClientParts& parts) { parts.take_end_session_signals = true; };
    StartClient({L"/nogui"});
    app_->SetHtmlMessageBox(std::make_shared<QvHtmlMessageBox>(box_case.module));
    std::chrono::steady_clock::time_point sent;
    const InModalRun during(
        [&] {
          sent = std::chrono::steady_clock::now();
          ::raise(SIGTERM);
        },
        [] { return MessageBoxShown("Session"); });
    const SafetyClose safety(10000);
    const int answer = app_->GetHtmlMessageBox()->Show(0, L"Session\tThe box is open.", MB_OKCANCEL);
    while (app_->PumpMessage()) {
    }
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(during.ran);
    EXPECT_FALSE(safety.fired);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_FALSE(MessageBoxShown("Session"));
    EXPECT_TRUE(
        platform::os::WaitOne(app_->StopEvent(), std::chrono::milliseconds(0), platform::os::RealClock::Instance())
            .signalled())
        << "the client shut down";
    app_.reset();
  }
}

// A remote-content dialog asked for while a modal dialog runs (the service's
// toaster event, a queued remote_content_screen command) shows once that
// dialog ended, never inside its run, where it would keep the first one's
// window up until it ended itself.
TEST_F(ClientGuiTest, ARemoteContentDialogAskedForDuringAModalDialogShowsAfterIt) {
  std::vector<bool> shown_inside_a_run;
  adjust_parts_ = [&](ClientParts& parts) {
    parts.show_remote_dialog = [&](const std::wstring&, bool) {
      shown_inside_a_run.push_back(platform::ui::ModalRunActive());
    };
  };
  service_.SetState(2);
  StartClient({L"/nogui"});
  ASSERT_TRUE(PumpUntil([&] { return app_->Words().ServiceLinkState.load() == kLinked; }, 20s));
  const std::pair<const char*, std::function<void()>> asks[] = {
      {"the toaster event",
       [&] { platform::ui::PostMessage(app_->Tray().Handle(), WM_KW_TOASTER_EVENT, 0, toaster::kCrossSellEarly); }},
      {"the command", [&] { app_->QueueAppCommand(L"app:remote_content_screen:226", 0); }},
  };
  for (const auto& [name, ask] : asks) {
    SCOPED_TRACE(name);
    shown_inside_a_run.clear();
    std::size_t while_open = 99;
    const InModalRun during(
        [&] {
          ask();
          Pump(300ms);
          while_open = shown_inside_a_run.size();
          CloseShownWindows();
        },
        [] { return MessageBoxShown("Offer"); });
    const SafetyClose safety(20000);
    app_->GetHtmlMessageBox()->Show(0, L"Offer\tA box is open.", MB_OK);
    EXPECT_TRUE(during.ran);
    EXPECT_FALSE(safety.fired);
    EXPECT_EQ(while_open, 0u) << "it waits while the box is open";
    EXPECT_TRUE(PumpUntil([&] { return !shown_inside_a_run.empty(); }));
    EXPECT_EQ(shown_inside_a_run, std::vector<bool>{false}) << "once, after the box";
  }
}

}  // namespace
}  // namespace Veilpath::testing
