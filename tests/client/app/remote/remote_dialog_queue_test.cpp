// Remote-content dialogs asked for during modal runs (runs of the platform's
// modal loop on the GLib loop, no display needed).
#include "client/app/remote/remote_dialog_queue.h"

#include "platform/ui/modal_loop.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using Steps = std::function<void()>;

// A modal run in which `steps` run first; its code.
int RunModalWith(platform::ui::ModalLoop& loop, Steps steps) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Steps*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Steps(std::move(steps)), [](gpointer data) { delete static_cast<Steps*>(data); });
  return loop.Run(nullptr, nullptr);
}

struct Shown {
  std::wstring url;
  bool auto_close;
  bool inside_a_run;
  friend bool operator==(const Shown&, const Shown&) = default;
};

class RemoteDialogQueueTest : public ::testing::Test {
 protected:
  std::vector<Shown> shown;
  RemoteDialogQueue queue{[this](const std::wstring& url, bool auto_close) {
    shown.push_back({url, auto_close, platform::ui::ModalRunActive()});
  }};
};

// Asked for inside a run nested in another: shown once the outer run ended,
// in the order asked, a request asked for twice once; with no run, at once.
TEST_F(RemoteDialogQueueTest, ARequestDuringAModalRunWaitsForTheOutermostRunsEnd) {
  queue.Show(L"a", false);
  EXPECT_EQ(shown, (std::vector<Shown>{{L"a", false, false}})) << "no modal run: at once";

  platform::ui::ModalLoop outer;
  platform::ui::ModalLoop inner;
  RunModalWith(outer, [&] {
    RunModalWith(inner, [&] {
      queue.Show(L"b", true);
      queue.Show(L"c", false);
      queue.Show(L"b", true);
      inner.End(1);
    });
    platform::ui::RunPendingMessages();
    EXPECT_EQ(shown.size(), 1u) << "the outer run still goes on";
    EXPECT_EQ(queue.Waiting(), 2u);
    outer.End(1);
  });
  EXPECT_EQ(shown.size(), 1u) << "posted, after the run's caller is done with it";
  platform::ui::RunPendingMessages();
  EXPECT_EQ(shown, (std::vector<Shown>{{L"a", false, false}, {L"b", true, false}, {L"c", false, false}}));
  EXPECT_EQ(queue.Waiting(), 0u);
}

// The session's end ends the run; what waited is not shown on the way out.
TEST_F(RemoteDialogQueueTest, WhatWaitsIsDroppedWhenTheProgramQuits) {
  platform::ui::ModalLoop loop;
  EXPECT_EQ(RunModalWith(loop,
                         [&] {
                           queue.Show(L"late", false);
                           platform::ui::PostQuitMessage(0);
                         }),
            platform::ui::kModalEndedByQuit);
  platform::ui::RunPendingMessages();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(queue.Waiting(), 0u);
  EXPECT_FALSE(platform::ui::PumpMessage());
}

}  // namespace
}  // namespace Veilpath::testing
