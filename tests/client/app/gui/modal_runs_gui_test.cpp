// The whole client's modal runs on the display: the session's end ends the
// client whatever message box is open.
#include "client/ui_lib/qv_htm_message_box.h"
#include "platform/os/wait.h"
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

}  // namespace
}  // namespace Veilpath::testing
