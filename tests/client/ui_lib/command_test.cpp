/*
 * Checks how a command text is parsed and what running it does. The parser turns a text into
 * target and words, with parameters split off, or marks it as a chain; Execute then hands it to
 * the app, the main window, a button, a child window or the chain runner. The parse tests need no
 * surroundings, while the CommandRun tests read the outcome from lists that the fake app and hosts
 * fill. Those lists grow through a test, so later checks count on earlier calls.
 */
#include "client/ui_lib/command.h"

#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/quoted_split.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using Words = std::vector<std::wstring>;

// A text whose first word is no known target gets one put in front: "frame" for load_page, "app"
// for words such as "ok". Empty parts between colons are dropped, and a pair of backticks keeps a
// colon inside one word.
TEST(CommandParse, Examples) {
  const struct {
    const wchar_t* text;
    Words words;
  } cases[] = {
      {L"start_veil_path", {L"app", L"start_veil_path"}},
      {L"ok", {L"app", L"ok"}},
      {L"frame:ok", {L"frame", L"ok"}},
      {L"app", {L"app"}},
      {L"load_page:page_status", {L"frame", L"load_page", L"page_status"}},
      {L"{load_page:page_home}", {L"frame", L"load_page", L"page_status"}},  // legacy text, no chain
      {L"child_window:chart:`a:b`", {L"child_window", L"chart", L"a:b"}},
      {L"child_window:chart:`a:b", {L"child_window", L"chart", L"`a", L"b"}},  // no closing backtick
      {L"app::x:", {L"app", L"x"}},
      {L"App:x", {L"app", L"App", L"x"}},  // targets compare exactly
  };
  for (const auto& test : cases) {
    const QvHtm_Command command(test.text);
    EXPECT_FALSE(command.is_chain) << test.text;
    EXPECT_EQ(command.words, test.words) << test.text;
  }
}

TEST(CommandParse, Parameters) {
  const QvHtm_Command open(L"app:start_veil_path:12(opengui=1)");
  EXPECT_EQ(open.words, (Words{L"app", L"start_veil_path", L"12"}));
  EXPECT_EQ(open.text, L"app:start_veil_path:12");
  EXPECT_TRUE(open.HasOpenGuiParam());
  EXPECT_EQ(open.GetOpenGuiParam(), L"1");

  // A repeated name keeps its last value, so a ends as 2. A part without '=' gets an empty value,
  // and so does c=d=e, which has more than one '='.
  const QvHtm_Command bare(L"app:x(a=1,b,,a=2,c=d=e)");
  EXPECT_EQ(bare.parameters, (std::map<std::wstring, std::wstring>{{L"a", L"2"}, {L"b", L""}, {L"c", L""}}));
  EXPECT_FALSE(bare.HasOpenGuiParam());

  // The backticks survive the comma pass and protect the '=' of the name.
  const QvHtm_Command quoted(L"app:x(`a=1`=2)");
  EXPECT_EQ(quoted.parameters, (std::map<std::wstring, std::wstring>{{L"a=1", L"2"}}));
  // The comma inside the backticks does not split the list, so one part remains, and the split at
  // '=' then takes the backticks off.
  const QvHtm_Command comma(L"app:x(`a,b`=c)");
  EXPECT_EQ(comma.parameters, (std::map<std::wstring, std::wstring>{{L"a,b", L"c"}}));
}

TEST(CommandParse, Chains) {
  const QvHtm_Command lines(L"{app:a}\n\t{app:b}");
  EXPECT_TRUE(lines.is_chain);
  // White space between the steps is removed from the text, and words stays empty because each
  // step is parsed on its own later.
  EXPECT_EQ(lines.text, L"{app:a}{app:b}");
  EXPECT_TRUE(lines.words.empty());
  EXPECT_EQ(QvHtm_Command(L"x{load_page:page_update}{click_button:#update_program}").words,
            (Words{L"app", L"update_program"}));
  // Braces with nothing between them make no chain, while a single filled pair, as in the long
  // text below, does.
  EXPECT_FALSE(QvHtm_Command(L"{}").is_chain);
  // A page may carry a text of any length: the legacy rows are plain tests.
  const std::wstring huge = L"{" + std::wstring(100000, L'a') + L"}";
  EXPECT_TRUE(QvHtm_Command(huge).is_chain);
}

TEST(QuotedSplit, Modes) {
  EXPECT_EQ(SplitQuoted(L"`a,b`x,c", L',', Backticks::kKeep), (Words{L"`a,b`x", L"c"}));
  // With kRemove a closing backtick also ends the piece, so x stands alone; with kKeep it stays
  // attached. A backtick without a partner is an ordinary character in both the next case and
  // SplitPlain.
  EXPECT_EQ(SplitQuoted(L"`a,b`x,c", L',', Backticks::kRemove), (Words{L"a,b", L"x", L"c"}));
  EXPECT_EQ(SplitQuoted(L",,`,,", L',', Backticks::kRemove), (Words{L"`"}));
  EXPECT_EQ(SplitPlain(L"a==b==", L"=="), (Words{L"a", L"b"}));
  EXPECT_EQ(SplitPlain(L"`a,b`", L","), (Words{L"`a", L"b`"}));
}

// The clock is declared before the app because the app is built on it and must be destroyed first.
class CommandRun : public ::testing::Test {
 protected:
  platform::os::VirtualClock clock;
  TestApp app{clock};
};

TEST_F(CommandRun, TargetsReachTheirReceivers) {
  TestWindowHost main;
  app.SetMainWindow(&main);
  main.handled_verbs = {L"load_page"};
  app.handled_verbs = {L"start_veil_path"};

  EXPECT_TRUE(QvHtm_Command(L"start_veil_path").Execute(0));
  EXPECT_FALSE(QvHtm_Command(L"app:other").Execute(0));
  // The receiver gets the text as it was written, without the target the parser adds, and it is
  // called even for a verb it does not handle.
  EXPECT_EQ(app.commands, (Words{L"start_veil_path", L"app:other"}));
  EXPECT_TRUE(QvHtm_Command(L"load_page:page_a").Execute(0));
  EXPECT_EQ(main.window_commands, Words{L"load_page:page_a"});
  EXPECT_FALSE(QvHtm_Command(L"app").Execute(0));

  // The address holds colons of its own, yet it arrives in one piece rather than as the words it
  // was split into.
  EXPECT_TRUE(QvHtm_Command(L"shell_exec:open:https://example.com/a:b").Execute(0));
  EXPECT_FALSE(QvHtm_Command(L"shell_exec:open").Execute(0));
  EXPECT_EQ(app.opened_urls, Words{L"https://example.com/a:b"});

  app.SetMainWindow(nullptr);
  EXPECT_FALSE(QvHtm_Command(L"frame:load_page:x").Execute(0));
}

TEST_F(CommandRun, ClickButtonNeedsAnEnabledWindow) {
  TestHost host;
  host.Load("<body><button id=start qv_command='app:start'>go</button></body>");
  EXPECT_TRUE(QvHtm_Command(L"click_button:#start").Execute(host.GetHwnd()));
  EXPECT_EQ(app.commands, Words{L"app:start"});
  // A selector that finds no button still counts as done; only a disabled or null window makes the
  // command answer false.
  EXPECT_TRUE(QvHtm_Command(L"click_button:#missing").Execute(host.GetHwnd()));
  host.enabled = false;
  EXPECT_FALSE(QvHtm_Command(L"click_button:#start").Execute(host.GetHwnd()));
  EXPECT_FALSE(QvHtm_Command(L"click_button:#start").Execute(0));
  EXPECT_EQ(app.commands.size(), 1u);
}

TEST_F(CommandRun, ChildWindowComparesTheTypeAndUsesOnlyRecordedWindows) {
  TestHost host;
  TestHost child;
  host.Load(
      "<body><widget id=chart type='chart'></widget><widget id=forged type='x\"]' p='12345'></widget>"
      "<button id=go>go</button></body>");
  // Records the window for the element; the command reaches the child through this record, matched
  // by the type attribute.
  SetChildWindow(host.ById("chart"), child.GetHwnd());
  const auto source = host.ById("go");
  EXPECT_TRUE(QvHtm_Command(L"child_window:chart:refresh", source).Execute(host.GetHwnd()));
  EXPECT_EQ(child.messages, std::vector<std::uint32_t>{WM_QV_CHILD_COMMAND});
  // A type that would break out of a selector is just a value; the "p" text is
  // never a window.
  EXPECT_TRUE(QvHtm_Command(L"child_window:`x\"]`:refresh", source).Execute(host.GetHwnd()));
  // Without a word after the type there is nothing to send, but the answer is still true.
  EXPECT_TRUE(QvHtm_Command(L"child_window:chart", source).Execute(host.GetHwnd()));
  EXPECT_EQ(child.messages.size(), 1u);
}

TEST_F(CommandRun, ChainsStayInertAndWindowlessOnesAreDropped) {
  auto& runner = app.ChainRunner();
  // With no window to post steps to, the chain is dropped without using up an id, though Execute
  // answers true.
  EXPECT_TRUE(QvHtm_Command(L"{app:a}{app:b}").Execute(0));
  EXPECT_TRUE(runner.Chains().empty());
  EXPECT_EQ(runner.NextId(), 1);
  EXPECT_TRUE(app.commands.empty());  // no step ran

  TestHost receiver;
  runner.SetWindow(receiver.GetHwnd());
  EXPECT_TRUE(QvHtm_Command(L"{load_page:x}{app:b}").Execute(0));
  EXPECT_TRUE(QvHtm_Command(L"{load_page:y}").Execute(0));
  ASSERT_EQ(runner.Chains().size(), 2u);
  // Starting the second chain marks the first as superseded; it stays in the map until its own
  // steps are reported done.
  EXPECT_TRUE(runner.Chains().at(1)->superseded);
  EXPECT_FALSE(runner.Chains().at(2)->superseded);
  platform::ui::RunPendingMessages();
  EXPECT_EQ(receiver.messages, (std::vector<std::uint32_t>{WM_QV_CHAIN_STEP, WM_QV_CHAIN_STEP}));

  runner.StepDone(1, L"b", 0);  // not the next step
  EXPECT_EQ(runner.Chains().at(1)->steps.size(), 2u);
  // Steps are reported by verb and in order: load_page for "load_page:x", then b for "app:b",
  // after which the chain is removed.
  runner.StepDone(1, L"load_page", 0);
  runner.StepDone(1, L"b", 0);
  EXPECT_FALSE(runner.Chains().contains(1));
  platform::ui::RunPendingMessages();
  EXPECT_EQ(receiver.messages.size(), 2u);  // a superseded chain posts no further steps
  // The receiver is local and is destroyed before the app, so the runner must let go of its window
  // here.
  runner.SetWindow(0);
}

}  // namespace
