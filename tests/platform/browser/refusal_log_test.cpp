#include "platform/browser/refusal_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::browser::Refusal;
using platform::browser::RefusalLog;

class Refusals : public ::testing::Test {
 protected:
  std::vector<std::string> lines;
  RefusalLog log{[this](std::string_view line) { lines.emplace_back(line); }};
};

TEST_F(Refusals, FirstFewOfEachKindThenOneCountWhenThePageGoes) {
  for (int i = 0; i < 1000; ++i) log.Refuse(Refusal::kPageMessage, std::to_string(i));
  log.Refuse(Refusal::kNavigation, "1");
  EXPECT_EQ(lines.size(), RefusalLog::kLinesPerKind + 1u);
  EXPECT_EQ(lines.back(), "navigation refused: 1");
  log.PageGone("https://evil.example");
  ASSERT_EQ(lines.size(), RefusalLog::kLinesPerKind + 2u);
  EXPECT_EQ(lines.back(), "page message refused: 995 more from https://evil.example");
  // The next page has a budget of its own; a page without overflow leaves no count.
  log.Refuse(Refusal::kPageMessage, "next");
  log.PageGone("https://next.example");
  EXPECT_EQ(lines.back(), "page message refused: next");
}

TEST_F(Refusals, AWindowWritesItsShareAndThenOneLineAtAViewsEnd) {
  // Pages that come and go as fast as they can: each writes its first lines and a count.
  int pages = 0;
  while (lines.size() < static_cast<std::size_t>(RefusalLog::kLinesPerWindow)) {
    for (int i = 0; i < 10; ++i) log.Refuse(Refusal::kStaleMessage, "https://evil.example: not the page shown");
    log.PageGone("https://evil.example");
    ++pages;
  }
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 10; ++j) log.Refuse(Refusal::kStaleMessage, "https://evil.example: not the page shown");
    log.PageGone("https://evil.example");
  }
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(RefusalLog::kLinesPerWindow));
  log.ViewGone("https://evil.example");
  ASSERT_EQ(lines.size(), RefusalLog::kLinesPerWindow + 1u);
  // The last page that still wrote was cut short after 2 of its lines: 8 of it, and 1000 since.
  EXPECT_EQ(lines.back(), "refusals not logged: 1008 of a window last showing https://evil.example");
  EXPECT_EQ(pages, 34);
}

TEST_F(Refusals, AWindowsPopUpsShareItsAllowanceButCountTheirOwnPages) {
  RefusalLog popup = log.ForAnotherView();
  RefusalLog popups_popup = popup.ForAnotherView();
  // Each view's page writes its first few of a kind, whatever the others wrote.
  for (RefusalLog* view : {&log, &popup, &popups_popup}) {
    for (int i = 0; i < 10; ++i) view->Refuse(Refusal::kPopup, "https://evil.example");
  }
  EXPECT_EQ(lines.size(), 3u * RefusalLog::kLinesPerKind);
  EXPECT_EQ(lines.back(), "pop-up refused: https://evil.example");
  // Many views of one window write what one view could, in all.
  for (int page = 0; page < 100; ++page) {
    for (RefusalLog* view : {&log, &popup, &popups_popup}) {
      view->Refuse(Refusal::kLoadFailure, "https://evil.example (1)");
      view->PageGone("https://evil.example");
    }
  }
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(RefusalLog::kLinesPerWindow));
  popups_popup.ViewGone("https://evil.example");
  EXPECT_EQ(lines.back(), "refusals not logged: 118 of a window last showing https://evil.example");
  // Another window has an allowance of its own.
  RefusalLog other([this](std::string_view line) { lines.emplace_back(line); });
  other.Refuse(Refusal::kLoadFailure, "res: (1)");
  EXPECT_EQ(lines.back(), "load failed: res: (1)");
}

}  // namespace
