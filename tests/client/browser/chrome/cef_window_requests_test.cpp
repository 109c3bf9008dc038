/*
 * Checks how CefWindow judges addresses: FilterRequest directly, GetResourceHandler for the bytes
 * behind an address, and the fake view's Request, Navigate and Decide, which reach the same rules
 * from the engine's side. The app records what was opened outside and which navigations it was
 * told of, while the engine's log holds the refusals. Opening outside is also paced by time, so
 * tests that expect it must advance the virtual clock between attempts.
 */
#include "client/browser/chrome/cef_window.h"
#include "platform/os/utf8.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/browser/chrome/chrome_fixture.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace Veilpath::testing;

class RequestFilter : public ::testing::Test {
 protected:
  // Writes one real file under Resources, so that file: addresses have something to find, and
  // registers two elements: 5 stands for a program page, 6 for a web page. Other element numbers
  // stay unknown.
  RequestFilter() {
    std::filesystem::create_directories(folder.path() / "Resources" / "css");
    std::ofstream(folder.path() / "Resources" / "css" / "main.css") << "body{}";
    // The source reads `pattern` when it is asked, so a test may assign another one after the
    // fixture is built.
    app.Friendly().SetSource([this] { return pattern; });
    app.Loader().elements[5] = L"res:page.htm";
    app.Loader().elements[6] = L"https://www.veilpath.com/elsewhere";
  }

  // The order matters: the app is built from the folder's path and the clock, and the window from
  // the app.
  TempFolder folder;
  platform::os::VirtualClock clock;
  ChromeTestApp app{clock, folder.path()};
  std::wstring pattern = std::wstring(FriendlyHosts::kDefaultPattern);
  std::shared_ptr<CefWindow> window = std::make_shared<CefWindow>(app);
};

using platform::browser::NavigationDecision;
using platform::browser::NavigationFrame;
using Verdict = CefWindow::RequestVerdict;

// One address with its verdict, the address after filtering, and whether OnNavigate was called
// with it.
struct FilterCase {
  const wchar_t* url;
  Verdict verdict;
  const wchar_t* url_after;  // null: unchanged
  bool told_navigation;
};

TEST_F(RequestFilter, DecidesByScheme) {
  using enum CefWindow::RequestVerdict;
  // An https page of a host that is not friendly goes outside when its path ends in exactly
  // ".html". The query does not count: a.html?q=1 goes outside, a?q=.html stays. Only allowed
  // https addresses are told to OnNavigate.
  const FilterCase cases[] = {
      {L"https://www.veilpath.com/a.html", kAllow, nullptr, true},
      {L"https://evil.example/a.html", kOpenOutside, nullptr, false},
      {L"https://evil.example/a.htm", kAllow, nullptr, true},
      {L"https://evil.example/a.html?q=1", kOpenOutside, nullptr, false},
      {L"https://evil.example/a?q=.html", kAllow, nullptr, true},
      {L"https://evil.example/a.HTML", kAllow, nullptr, true},
      {L"https://:443/a.html", kCancel, nullptr, false},  // no host: unparsable
      {L"http://www.veilpath.com/a.html", kCancel, nullptr, false},
      {L"HTTPS://www.veilpath.com/", kCancel, nullptr, false},  // schemes compare with their case
      {L"in-place://content.htm", kCancel, nullptr, false},
      {L"no scheme at all", kCancel, nullptr, false},
      {L"file:///etc/passwd", kCancel, nullptr, false},
      {L"res:page.htm", kAllow, nullptr, false},
      {L"elem://5", kAllow, L"res:page.htm", false},
      {L"elem:/5/", kAllow, L"res:page.htm", false},
      {L"elem://7", kAllow, nullptr, false},
      {L"elem://x5", kAllow, nullptr, false},
      {L"elem://99999999999999999999", kAllow, nullptr, false},
  };
  BrowserCreateRecord record;
  record.initial_url = "res:page.htm";
  window->Create(record, nullptr);
  FakeBrowserView& view = *app.Fake().LastView();
  // Ends the first load, so that refusals in the loop below meet a view that already shows a page.
  view.FinishLoad();
  for (const auto& c : cases) {
    app.navigated.clear();
    std::wstring url = c.url;
    EXPECT_EQ(window->FilterRequest(url), c.verdict) << c.url;
    EXPECT_EQ(url, c.url_after != nullptr ? c.url_after : c.url) << c.url;
    EXPECT_EQ(app.navigated, c.told_navigation ? std::vector<std::wstring>{c.url} : std::vector<std::wstring>{})
        << c.url;
    // The program's load in the main frame: only a page for the user's browser opens there.
    app.opened.clear();
    // Without this step, the second address to be opened outside would be refused by the pacing
    // instead of judged by its scheme.
    clock.Advance(ExternalOpenGate::kMinimumInterval);
    platform::browser::NavigationRequest load{platform::os::Utf8FromWide(c.url), false, NavigationFrame::kMain};
    load.program_load = true;
    // The engine knows no "outside" verdict: kOpenOutside becomes a cancelled navigation plus a
    // call that opens the address elsewhere.
    EXPECT_EQ(view.Decide(load), c.verdict == kAllow ? NavigationDecision::kAllow : NavigationDecision::kCancel)
        << c.url;
    EXPECT_EQ(app.opened, c.verdict == kOpenOutside ? std::vector<std::wstring>{c.url} : std::vector<std::wstring>{})
        << c.url;
  }
  // The fixture's AllowNavigation returns false every time, so the check is just that the app was
  // asked.
  EXPECT_GT(app.allow_navigation_asked, 0);
}

TEST_F(RequestFilter, MalformedPatternMakesNoHostFriendly) {
  // The open parenthesis makes the expression invalid. The result must be no friendly host at all
  // rather than every host; program pages keep their trust, as they do not depend on the pattern.
  pattern = L"(veilpath";
  std::wstring url = L"https://www.veilpath.com/a.html";
  EXPECT_EQ(window->FilterRequest(url), CefWindow::RequestVerdict::kOpenOutside);
  EXPECT_FALSE(window->IsTrustedPage("https://www.veilpath.com/a.htm"));
  EXPECT_TRUE(window->IsTrustedPage("res:page.htm"));
}

TEST_F(RequestFilter, ResourceHandlersServeProgramResourcesInPlaceAndOwnFileBuffers) {
  // Slashes around the name are dropped, so this finds the same resource as res:page.htm.
  const auto page = window->GetResourceHandler(L"res:/page.htm/");
  ASSERT_TRUE(page.has_value());
  const auto& stream = std::get<CefStreamResourceHandler>(*page);
  EXPECT_EQ(stream.mime_type, L"text/html");
  EXPECT_FALSE(stream.reader->OwnsBlock());
  const auto* entry = kzr::common_ui::ProgramModule().Find(L"IDR_HTM_PAGE_HTM", kzr::common_ui::kRtHtml);
  ASSERT_NE(entry, nullptr);
  // Equal pointers show that the reader points into the program's own resource and made no copy,
  // which is why it must not own the block.
  EXPECT_EQ(stream.reader->Data(), entry->data.data());

  // The path is looked up below Resources in the program folder, where the fixture wrote main.css.
  // These bytes were read into a buffer, so the reader has to own it.
  const auto css = window->GetResourceHandler(L"file:///css/main.css");
  ASSERT_TRUE(css.has_value());
  const auto& file = std::get<CefStreamResourceHandler>(*css);
  EXPECT_EQ(file.mime_type, L"text/css");
  EXPECT_TRUE(file.reader->OwnsBlock());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.reader->Data()), file.reader->Size()), "body{}");

  // A missing resource, a missing file and a web address all give no handler, rather than one with
  // empty data.
  EXPECT_FALSE(window->GetResourceHandler(L"res:missing.htm").has_value());
  EXPECT_FALSE(window->GetResourceHandler(L"file:///css/missing.css").has_value());
  EXPECT_FALSE(window->GetResourceHandler(L"https://www.veilpath.com/a.htm").has_value());

  // The loader reports failure here but fills in a redirect address, which must give a redirect
  // handler and not count as missing.
  app.Loader().redirects[L"res:moved.htm"] = L"res:page.htm";
  const auto moved = window->GetResourceHandler(L"res:moved.htm");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(std::get<QvRedirectHandler>(*moved).redirect_url, L"res:page.htm");
}

TEST_F(RequestFilter, ProgramSchemeRequestsPassTheFilterFirst) {
  BrowserCreateRecord record;
  record.initial_url = "res:page.htm";
  window->Create(record, nullptr);
  FakeBrowserView& view = *app.Fake().LastView();

  const auto page = view.Request("res:page.htm");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(page->keep, nullptr);  // the program's bytes live as long as it does
  EXPECT_GT(page->size, 0u);

  const auto element = view.Request("elem://5");
  ASSERT_TRUE(element.has_value());
  EXPECT_EQ(element->data, page->data);
  const auto elsewhere = view.Request("elem://6");
  ASSERT_TRUE(elsewhere.has_value());
  // Element 6 lies on the web, not in the program, so the request is answered with a redirect
  // instead of data.
  EXPECT_EQ(elsewhere->redirect_url, "https://www.veilpath.com/elsewhere");

  EXPECT_FALSE(view.Request("res:missing.htm").has_value());
  // GetResourceHandler would find this file, but the filter runs first and refuses file:
  // addresses. The log names no path.
  EXPECT_FALSE(view.Request("file:///css/main.css").has_value());
  ASSERT_FALSE(app.Fake().log.empty());
  EXPECT_EQ(app.Fake().log.back(), "request refused: file://");
}

TEST_F(RequestFilter, NavigationsAreFilteredAndRefusalsLoggedByOrigin) {
  BrowserCreateRecord record;
  record.initial_url = "res:page.htm";
  record.offline_page = "res:offline.htm";
  window->Create(record, nullptr);
  FakeBrowserView& view = *app.Fake().LastView();
  view.FinishLoad();
  // Navigate returns true when the navigation was refused, so false is the good outcome here.
  EXPECT_FALSE(view.Navigate("https://www.veilpath.com/next.html"));
  EXPECT_TRUE(view.Navigate("http://www.veilpath.com/next.htm?user=secret"));
  EXPECT_EQ(view.Decide({"https://evil.example/x.html", true, NavigationFrame::kMain, true}),
            NavigationDecision::kCancel);
  EXPECT_EQ(app.opened, std::vector<std::wstring>{L"https://evil.example/x.html"});
  // The click sent outside is no refusal and leaves no line; the http address appears without its
  // path and its query.
  EXPECT_EQ(app.Fake().log, std::vector<std::string>{"navigation refused: http://www.veilpath.com"});
  // A page is shown: a refused navigation leaves it.
  EXPECT_EQ(view.loads, std::vector<std::string>{"res:page.htm"});
}

// One navigation as the engine would ask about it, with the decision and whether the address is
// opened outside. `program_load` marks a load the program started itself, which needs no click.
struct NavigationCase {
  const char* url;
  NavigationFrame frame;
  bool click;
  bool new_window;
  NavigationDecision decision;
  bool opened_outside;
  bool program_load = false;
};

TEST_F(RequestFilter, OnlyAClickOrTheProgramGoesOutsideAPopUpOnlyForAClickAndFramesOfPageSchemesLoad) {
  using enum NavigationFrame;
  using enum NavigationDecision;
  BrowserCreateRecord record;
  record.initial_url = "res:page.htm";
  window->Create(record, nullptr);
  FakeBrowserView& view = *app.Fake().LastView();
  view.FinishLoad();
  const NavigationCase cases[] = {
      // An https page for the user's browser: never for a page's own script,
      // whatever its frame.
      {"https://evil.example/a.html", kUnknown, false, false, kCancel, false},
      {"https://evil.example/a.html", kSub, false, false, kCancel, false},
      {"https://evil.example/a.html", kMain, false, false, kCancel, false},
      {"https://evil.example/a.html", kMain, false, true, kCancel, false},
      // For the user's click, and for the program's own load.
      {"https://evil.example/a.html", kUnknown, true, false, kCancel, true},
      {"https://evil.example/a.html", kSub, true, false, kCancel, true},
      {"https://evil.example/a.html", kMain, true, true, kCancel, true},
      {"https://evil.example/a.html", kMain, false, false, kCancel, true, true},
      {"https://www.veilpath.com/a.html", kUnknown, false, false, kAllow, false},
      {"https://evil.example/a.htm", kSub, false, false, kAllow, false},
      // A pop-up only for a click.
      {"https://www.veilpath.com/a.htm", kMain, false, true, kCancel, false},
      {"https://www.veilpath.com/a.htm", kMain, true, true, kAllow, false},
      // Frames of data:, blob: and about: load as sub-resources of them do; no page of them.
      {"data:text/html,x", kUnknown, false, false, kAllowUntilFrameKnown, false},
      {"data:text/html,x", kSub, false, false, kAllow, false},
      {"data:text/html,x", kMain, false, false, kCancel, false},
      {"blob:https://www.veilpath.com/1", kSub, false, false, kAllow, false},
      {"about:srcdoc", kSub, false, false, kAllow, false},
      {"about:blank", kUnknown, true, false, kAllowUntilFrameKnown, false},
      {"about:blank", kMain, false, true, kCancel, false},
      {"http://www.veilpath.com/", kSub, false, false, kCancel, false},
      {"file:///etc/passwd", kSub, false, false, kCancel, false},
  };
  for (const auto& c : cases) {
    app.opened.clear();
    // Gives every row a fresh interval, so that a missing opening is due to the rule under test
    // and not to the pacing.
    clock.Advance(ExternalOpenGate::kMinimumInterval);
    platform::browser::NavigationRequest request{c.url, c.new_window, c.frame, c.click};
    request.program_load = c.program_load;
    EXPECT_EQ(view.Decide(request), c.decision) << c.url << " click " << c.click << " window " << c.new_window;
    EXPECT_EQ(app.opened.size(), c.opened_outside ? 1u : 0u) << c.url << " click " << c.click;
  }
  // No refused frame replaced the page.
  EXPECT_EQ(view.loads, std::vector<std::string>{"res:page.htm"});
  const auto& log = app.Fake().log;
  // The first four rows: neither a click nor the program's own load. The one with a new window is
  // logged here too, not as a refused pop-up, because the address is judged before the window.
  EXPECT_EQ(std::count(log.begin(), log.end(), "opening outside refused: https://evil.example"), 4);
  EXPECT_EQ(std::count(log.begin(), log.end(), "pop-up refused: https://www.veilpath.com"), 1);
}

// `opener_running` is the state of the program started by the last opening, at the moment of this
// step.
struct OpenStep {
  int after_ms;  // since the step before
  bool opener_running;
  bool opens;
};

TEST_F(RequestFilter, AWindowOpensOutsideOneAtATimeAndNotTwiceWithinItsInterval) {
  BrowserCreateRecord record;
  record.initial_url = "res:page.htm";
  window->Create(record, nullptr);
  FakeBrowserView& view = *app.Fake().LastView();
  view.FinishLoad();
  const platform::browser::NavigationRequest outside{"https://evil.example/a.html", false, NavigationFrame::kMain,
                                                     true};
  // Counted from the first opening at 0 ms: refused at 0 and 1999, at 2000 refused while the
  // opener runs and opened once it has ended. That opener holds back 4000 and 6999, then no longer
  // counts at 7000, after 5000 ms. The last step opens at 9000. Refused attempts do not restart
  // the interval, or the second opening at 2000 would fail.
  const OpenStep steps[] = {
      {0, false, true},
      {0, false, false},  // within the interval
      {1999, false, false},
      {1, true, false},  // its opener still runs: the next waits for its end
      {0, false, true},
      {2000, true, false},
      {2999, true, false},
      // An opener that has run for kLongestRun (xdg-open staying the parent
      // of the browser it started) counts no longer.
      {1, true, true},
      {2000, false, true},
  };
  std::size_t refused = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    clock.Advance(platform::os::Milliseconds(steps[i].after_ms));
    // All openings return this one shared object, so the flag applies to whichever of them came
    // last.
    app.opener->running = steps[i].opener_running;
    const std::size_t before = app.opened.size();
    // The navigation is cancelled in each step; whether the address was opened shows only in
    // `app.opened`.
    EXPECT_EQ(view.Decide(outside), NavigationDecision::kCancel) << "step " << i;
    EXPECT_EQ(app.opened.size() > before, steps[i].opens) << "step " << i;
    refused += steps[i].opens ? 0u : 1u;
  }
  EXPECT_EQ(app.Fake().log, std::vector<std::string>(refused, "opening outside refused: https://evil.example"));
  // Another window paces its own.
  const std::size_t opened = app.opened.size();
  auto other = std::make_shared<CefWindow>(app);
  other->Create(record, nullptr);
  EXPECT_EQ(app.Fake().LastView()->Decide(outside), NavigationDecision::kCancel);
  // The clock has not moved since the last opening, so this would be refused if the pacing were
  // shared by all windows.
  EXPECT_EQ(app.opened.size(), opened + 1);
}

}  // namespace
