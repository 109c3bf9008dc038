#include "client/app/system/end_session_signals.h"

#include "tests/client/app/fixtures/message_recorder.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <csignal>

namespace Veilpath::testing {
namespace {

// A signal that comes before the window exists (early in the start) waits for
// the loop and reaches the window the loop then finds.
TEST(EndSessionSignals, EachStopSignalEndsTheSessionOnTheLoop) {
  MessageRecorder tray;
  std::atomic<platform::ui::WindowHandle> window{0};
  EndSessionSignals signals(window);
  for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
    ASSERT_EQ(std::raise(signal), 0);
    window = tray.Handle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (tray.Of(platform::ui::message::kEndSession).empty() && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(tray.Of(platform::ui::message::kEndSession),
              (std::vector<MessageRecorder::Received>{{platform::ui::message::kEndSession, 1, 0}}))
        << signal;
    tray.received.clear();
  }
}

}  // namespace
}  // namespace Veilpath::testing
