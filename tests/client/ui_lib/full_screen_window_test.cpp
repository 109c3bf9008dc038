// Full-screen detection's rules over a fake screen of windows.
#include "client/ui_lib/full_screen_window.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

using platform::ui::Rect;
using platform::ui::TopLevelId;

// FakeTopLevelWindows reports this id from Desktop(), so a window entered under it stands for the
// root window itself.
constexpr TopLevelId kRoot = 1;
const Rect kMonitor{0, 0, 1920, 1080};

// Holds the whole screen as plain public data, so a test can alter windows, order or foreground
// between two Find() calls on the same detector.
class FakeTopLevelWindows final : public platform::ui::TopLevelWindows {
 public:
  struct Window {
    Facts facts;
    int program = 0;
    std::vector<TopLevelId> owners;
  };

  TopLevelId Desktop() override { return kRoot; }
  std::vector<TopLevelId> StackingOrder() override {
    // Counting the calls lets a test tell an answer that came from the detector's cache from one
    // that needed a new walk through the stack.
    ++enumerations;
    // The test keeps its windows bottom first, and the reversal hands them over topmost first:
    // after adding 10 and then 11, the detector sees 11, 10.
    return {order.rbegin(), order.rend()};
  }
  TopLevelId Foreground() override { return foreground; }
  std::optional<Facts> Describe(TopLevelId window) override {
    const auto found = windows.find(window);
    if (found == windows.end()) return std::nullopt;
    return found->second.facts;
  }
  bool SameProgram(TopLevelId first, TopLevelId second) override {
    // Both contains() checks must come first, because operator[] would insert an empty window for
    // an unknown id, and two such windows would share program 0.
    return windows.contains(first) && windows.contains(second) && windows[first].program == windows[second].program;
  }
  std::vector<TopLevelId> Owners(TopLevelId window) override {
    const auto found = windows.find(window);
    return found == windows.end() ? std::vector<TopLevelId>{} : found->second.owners;
  }

  void Add(TopLevelId id, Rect rect, int program, bool viewable = true, bool desktop = false) {
    // A window added later lies above the earlier ones. The foreground is not touched, so each
    // test sets it separately.
    windows[id] = Window{Facts{rect, kMonitor, viewable, desktop}, program, {}};
    order.push_back(id);
  }

  std::map<TopLevelId, Window> windows;
  std::vector<TopLevelId> order;  // bottom first
  TopLevelId foreground = 0;
  int enumerations = 0;
};

struct FullScreenCase {
  const char* name;
  Rect rect;
  bool viewable;
  bool desktop_type;
  int program;  // the foreground window (id 50) is program 1
  // Zero leaves window 50 without owners.
  TopLevelId owner_of_foreground;
  TopLevelId expected;
};

TEST(FullScreenDetection, WhichWindowsCount) {
  // On the 1920 by 1080 monitor, {-5, -5, 1930, 1090} reaches to 1925 and 1085 and so covers it
  // all, while {0, 30, 1920, 1050} ends at 1080 but leaves the top 30 rows free.
  const FullScreenCase cases[] = {
      {"borderless, monitor-sized, of the foreground program", kMonitor, true, false, 1, 0, 10},
      {"larger than its monitor", {-5, -5, 1930, 1090}, true, false, 1, 0, 10},
      {"a maximised window's own area, below the frame", {0, 30, 1920, 1050}, true, false, 1, 0, 0},
      {"another program's, not in front", kMonitor, true, false, 2, 0, 0},
      {"another program's, owning the foreground window", kMonitor, true, false, 2, 10, 10},
      {"hidden", kMonitor, false, false, 1, 0, 0},
      {"the desktop", kMonitor, true, true, 1, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto windows = std::make_shared<FakeTopLevelWindows>();
    // At 400 by 300 the foreground window can never be the answer itself, so a result of 10 comes
    // from the row's window.
    windows->Add(50, {100, 100, 400, 300}, 1);
    windows->Add(10, row.rect, row.program, row.viewable, row.desktop_type);
    windows->foreground = 50;
    if (row.owner_of_foreground != 0) windows->windows[50].owners = {row.owner_of_foreground};
    FullScreenDetector detector(windows);
    EXPECT_EQ(detector.Find(), row.expected);
  }
}

TEST(FullScreenDetection, TheForegroundWindowItselfAndTheRootWindow) {
  auto windows = std::make_shared<FakeTopLevelWindows>();
  windows->Add(10, kMonitor, 7);
  windows->foreground = 10;
  // The root shares program 7, covers the monitor, is viewable and lies on top, so nothing but its
  // being the root can keep it from being found.
  windows->windows[kRoot] = FakeTopLevelWindows::Window{{kMonitor, kMonitor, true, false}, 7, {}};
  windows->order.push_back(kRoot);
  FullScreenDetector detector(windows);
  EXPECT_EQ(detector.Find(), 10u);
  // Without a foreground window nothing is in front.
  windows->foreground = 0;
  EXPECT_EQ(detector.Find(), 0u);
}

TEST(FullScreenDetection, TheWindowFoundLastIsAskedFirstAndForgottenWhenItGoes) {
  auto windows = std::make_shared<FakeTopLevelWindows>();
  windows->Add(10, kMonitor, 1);
  windows->Add(11, kMonitor, 1);  // on top
  windows->foreground = 11;
  FullScreenDetector detector(windows);
  EXPECT_EQ(detector.Find(), 11u);
  EXPECT_EQ(windows->enumerations, 1);
  EXPECT_EQ(detector.Find(), 11u);
  EXPECT_EQ(windows->enumerations, 1);  // from the cache
  // Describe() now gives nothing for 11, so the detector has to drop the window it remembered and
  // search again.
  windows->windows.erase(11);
  std::erase(windows->order, TopLevelId{11});
  windows->foreground = 10;
  EXPECT_EQ(detector.Find(), 10u);
  // A loop of owners ends.
  windows->windows[10].facts.rect = Rect{0, 0, 10, 10};
  windows->Add(20, kMonitor, 2);
  // Windows 11 and 12 name each other as owner and neither fills the monitor. Window 20 does, but
  // it belongs to program 2 and is outside the loop, so the search has to end with 0.
  windows->windows[11] = FakeTopLevelWindows::Window{{{0, 0, 5, 5}, kMonitor, true, false}, 1, {12}};
  windows->windows[12] = FakeTopLevelWindows::Window{{{0, 0, 5, 5}, kMonitor, true, false}, 1, {11}};
  windows->foreground = 11;
  EXPECT_EQ(detector.Find(), 0u);
  // A detector without a window source answers 0, as if nothing were full screen.
  EXPECT_TRUE(FullScreenDetector(nullptr).Find() == 0u);
}

}  // namespace
