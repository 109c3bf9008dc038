/*
 * Drives the HTML host window through TestHost: it loads pages and style sheets by name, turns
 * clicks into commands, notifies subscribed elements, and serves widgets and combobox popups. A
 * command is offered to the window first and goes to the application if the window does not take
 * it, so the tests read the outcome from host.window_commands and app.commands. Most tests load a
 * small document, send events to its elements or call the host directly, and then look at the
 * document or at these records.
 */
#include "client/ui_lib/command.h"
#include "client/ui_lib/dom_helpers.h"
#include "client/ui_lib/ui_language.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/render/view.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;

// Records the code and reason of the behavior events reaching its element. It answers false
// throughout, so recording does not stop an event from going further.
class Recorder final : public platform::htmlkit::EventHandler {
 public:
  std::uint32_t Subscription() const override { return platform::htmlkit::group::kBehaviorEvent; }
  bool OnEvent(const Element&, platform::htmlkit::BehaviorEvent& event) override {
    // Events marked as sinking are left out, so the lists compared in the tests hold only the
    // others.
    if (event.code & platform::htmlkit::event::kSinking) return false;
    events.emplace_back(event.code, event.reason);
    return false;
  }
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> events;
};

class HostTest : public ::testing::Test {
 protected:
  platform::os::VirtualClock clock;
  TestApp app{clock};
  TestHost host;
};

TEST_F(HostTest, PagesByName) {
  EXPECT_TRUE(host.LoadPage(L"IDR_HTM_DIALOG_ABOUT", nullptr));
  EXPECT_EQ(host.PageName(), L"IDR_HTM_DIALOG_ABOUT");
  EXPECT_EQ(host.PageShortName(), L"DIALOG_ABOUT");
  EXPECT_TRUE(host.ById("ok"));
  EXPECT_FALSE(host.LoadPage(L"IDR_HTM_NONE", nullptr));
  // AttachToWindow answers 13 for an unknown page, and below also for an unknown sheet and for one
  // the kit does not take; success is 0.
  EXPECT_EQ(host.AttachToWindow(L"IDR_HTM_NONE", nullptr, false, nullptr), 13u);
  const std::wstring missing_css = L"IDR_HTM_NONE_CSS";
  EXPECT_EQ(host.AttachToWindow(L"IDR_HTM_PAGE_A", &missing_css, false, nullptr), 13u);
  const std::wstring css = L"IDR_HTM_COMMON_CSS";
  EXPECT_EQ(host.AttachToWindow(L"IDR_HTM_PAGE_A", &css, false, nullptr), 0u);
  EXPECT_TRUE(host.ById("a_check"));
  // A sheet stored as UTF-16 is not text the kit takes: the page stays without it.
  const std::wstring utf16_css = L"IDR_HTM_UTF16_CSS";
  EXPECT_FALSE(host.LoadCss(utf16_css, nullptr));
  EXPECT_EQ(host.AttachToWindow(L"IDR_HTM_PAGE_A", &utf16_css, false, nullptr), 13u);
  EXPECT_TRUE(host.ById("a_check"));
  EXPECT_TRUE(host.LoadCss(css, nullptr));
  // "IDR_HTM" has seven characters, one fewer than the function cuts off.
  EXPECT_EQ(WithoutFirstEight(L"IDR_HTM"), L"");  // a short name never throws
}

TEST_F(HostTest, ClicksBecomeCommands) {
  // The verbs the window takes itself; the other commands of this test end up in app.commands.
  host.handled_verbs = {L"ok"};
  host.Load(
      "<body><button id=ok>OK</button><button>none</button><button name=apply>A</button>"
      "<button id=x qv_command='app:go(opengui=1)'>go</button></body>");
  EXPECT_TRUE(host.ById("ok").SendEvent(platform::htmlkit::event::kButtonClick, host.ById("ok")));
  EXPECT_EQ(host.window_commands, std::vector<std::wstring>{L"ok"});
  EXPECT_TRUE(app.commands.empty());  // the window took it first
  // With no id, name or qv_command there is nothing to make a command from, so the click stays
  // unhandled.
  const Element none = host.GetRootElement().SelectFirst("button:not([id]):not([name])");
  EXPECT_FALSE(none.SendEvent(platform::htmlkit::event::kButtonClick, none));
  host.GetRootElement().SelectFirst("[name=apply]").SendEvent(platform::htmlkit::event::kButtonClick, {});
  host.ById("x").SendEvent(platform::htmlkit::event::kButtonClick, {});
  // The name serves where an id is missing, and qv_command goes before the id "x". The part in
  // parentheses is not in the recorded command.
  EXPECT_EQ(app.commands, (std::vector<std::wstring>{L"apply", L"app:go"}));
}

TEST_F(HostTest, ALinkThatCarriesACommandIsClickedLikeAButton) {
  host.Load(
      "<body style='margin:0'><p id=offer><a class=btn qv_command='app:program_update'>Update now</a></p>"
      "<p id=text><a>Plain</a></p><menu style='display:block'><li qv_command='app:item'>Item</li></menu></body>");
  platform::htmlkit::View view(host.GetDocument());
  // The clicks below go by position, so the page needs a size to be laid out in before boxes can
  // be asked for.
  view.SetViewport(300, 200);
  // A user's click on the paragraph's first letter: on its link.
  const auto click = [&](std::string_view paragraph) {
    const auto box = view.Box(host.ById(paragraph));
    // A failing ASSERT leaves only this lambda; the test itself goes on with the next click and
    // the checks.
    ASSERT_TRUE(box && box->width > 0);
    // Three pixels from the left edge at half height. The middle of the paragraph's width would
    // not do, as the box can be much wider than its short link.
    const platform::htmlkit::Point at{box->x + 3, box->y + box->height / 2};
    view.MouseMove(at, 0);
    view.MouseDown(at, platform::htmlkit::button::kMain, 0);
    view.MouseUp(at, platform::htmlkit::button::kMain, 0);
  };
  click("offer");
  click("text");
  // Both links were clicked, but the plain one carries no command and adds nothing.
  EXPECT_EQ(app.commands, std::vector<std::wstring>{L"app:program_update"});
  EXPECT_TRUE(QvHtm_Base::DefaultBehavior(host.GetRootElement().SelectFirst("menu li")).empty())
      << "a menu's items stay the menu's";
}

TEST_F(HostTest, NotificationsReachSubscribedElements) {
  host.Load("<body><p id=a></p><p id=b></p><p>no id</p></body>");
  auto recorder = std::make_shared<Recorder>();
  host.ById("a").AttachHandler(recorder);
  host.SubscribeElement(3, host.ById("a"));
  // The same number and element a second time, on purpose: the list and the count checked below
  // depend on it.
  host.SubscribeElement(3, host.ById("a"));
  host.SubscribeElement(47, host.ById("a"));
  host.SubscribeElement(4, host.GetRootElement().SelectFirst("p:not([id])"));
  host.NotifySubscribedElements(3);
  host.NotifySubscribedElements(47);
  // Both events carry 3. None carries 47, although the element was subscribed to that number and
  // it was notified.
  EXPECT_EQ(recorder->events,
            (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{QVHTM_NOTIFY_EVENT, 3}, {QVHTM_NOTIFY_EVENT, 3}}));
  host.UnsubscribeElement(host.ById("a"));
  host.DispatchNotification(3);
  // One event more than before: after a single UnsubscribeElement the element still hears of 3,
  // for which it was subscribed twice.
  EXPECT_EQ(recorder->events.size(), 3u);
}

TEST_F(HostTest, InitialParametersByContext) {
  host.LoadPage(L"IDR_HTM_PAGE_A", nullptr);
  // A null context stands for the page now loaded, so this value is also found under
  // "IDR_HTM_PAGE_A", while "other" keeps its own "7".
  host.SetInitParam(L"server", L"12", nullptr);
  host.SetInitParam(L"server", L"7", L"other");
  // A null name stores nothing that could be read back: asking with a null name below gives an
  // empty text, not "x".
  host.SetInitParam(nullptr, L"x", nullptr);
  EXPECT_EQ(host.GetInitParam(L"server", nullptr), L"12");
  EXPECT_EQ(host.GetInitParam(L"server", L"IDR_HTM_PAGE_A"), L"12");
  EXPECT_EQ(host.GetInitParam(L"server", L"other"), L"7");
  EXPECT_EQ(host.GetInitParam(L"none", nullptr), L"");
  EXPECT_EQ(host.GetInitParam(nullptr, nullptr), L"");
}

TEST_F(HostTest, DocumentCompleteMarksTheRootOnly) {
  // UiLanguage outlives the test, so its value is kept here and put back after the last page has
  // loaded.
  const std::uint16_t language = UiLanguage;
  UiLanguage = 1037;
  host.Load("<body><frame id=f></frame></body>");
  // The frame's document completes as well, but its root must not get the "dir" that the window's
  // root has.
  host.GetDocument().LoadFrame(host.ById("f"), "<body>inner</body>", {});
  EXPECT_EQ(host.GetRootElement().AttributeOr("dir"), "rtl");
  EXPECT_EQ(host.GetRootElement().AttributeOr("lang"), "1037");
  EXPECT_FALSE(host.ById("f").FrameDocument()->Root().HasAttribute("dir"));
  EXPECT_TRUE(host.IsDocumentComplete());
  UiLanguage = 1033;
  // The direction is written when a document completes, so a new language shows only after another
  // load.
  host.Load("<body></body>");
  EXPECT_EQ(host.GetRootElement().AttributeOr("dir"), "ltr");
  UiLanguage = language;
  // No element here has this uid, which is answered with 6; the root's own uid gives 0.
  EXPECT_EQ(host.RefreshElement(0xFFFFFF), 6u);
  EXPECT_EQ(host.RefreshElement(host.GetRootElement().Uid()), 0u);
}

TEST_F(HostTest, Widgets) {
  // The markup the host puts into the page when the Flash control cannot be created.
  app.fragments[L"flash_not_installed"] = L"<p id=fallback>No Flash</p>";
  host.Load(
      "<body><widget id=web type=Chromium url='https://example.com/x' className=cls loading=wait offline=off "
      "content='`a`b`'></widget><widget id=flash type=CShockwaveFlash>old</widget>"
      "<widget id=other type=Unknown></widget></body>");
  host.OnCreateControl(host.ById("web"));
  ASSERT_EQ(app.browser_windows.size(), 1u);
  const auto& params = app.browser_windows.front();
  EXPECT_EQ(params.url, L"https://example.com/x");
  EXPECT_EQ(params.className, "cls");
  EXPECT_EQ(params.id, "web");
  EXPECT_EQ(params.loading, "wait");
  EXPECT_EQ(params.offline, "off");
  EXPECT_EQ(params.content, "a`b");  // outer backticks go, inner stay
  EXPECT_EQ(params.parent, host.GetHwnd());

  // Each call uses up an id itself. If this one gets 10, the Flash attempt takes 11 and the call
  // after it returns 12, which is before + 2.
  const int before = NextControlId();
  EXPECT_EQ(host.OnCreateControl(host.ById("flash")).widget, nullptr);
  EXPECT_EQ(NextControlId(), before + 2);  // the failed Flash control took an id
  EXPECT_TRUE(host.ById("fallback"));
  // The failed widget stays in the page but loses its type.
  EXPECT_FALSE(host.ById("flash").HasAttribute("type"));
  EXPECT_EQ(host.OnCreateControl(host.ById("other")).handle, 0u);
  EXPECT_EQ(GetChildWindow(host.ById("web")), 0u);
}

TEST_F(HostTest, FindByIdComparesTheAttribute) {
  host.Load("<body id=b><p id='a\"],*'>x</p></body>");
  // "0" is no element's id here; it stands for the root.
  EXPECT_EQ(host.FindById("0"), host.GetRootElement());
  // This id is full of selector characters. Put into a selector as text it could end the quotes
  // and match by "*", so the value itself has to be compared.
  EXPECT_EQ(host.FindById("a\"],*").Text(), "x");
  EXPECT_EQ(host.FindById("b").Tag(), "body");
  EXPECT_FALSE(host.FindById("*"));
}

TEST_F(HostTest, ComboboxPopupsReachOnlyTheOwnerTheyRecorded) {
  namespace event = platform::htmlkit::event;
  host.Load(
      "<body><input id=owner has_popup value=start>"
      "<ul id=list class=qv_combobox_popup p=1><li id=one val=1>One</li><li id=two>Two</li></ul></body>");
  const Element owner = host.ById("owner");
  const Element list = host.ById("list");
  // Calls the host's handler directly with the element as both target and source, and returns
  // whether the host handled the event.
  const auto send = [&](std::uint32_t code, const char* id) {
    platform::htmlkit::BehaviorEvent behavior_event{code, host.ById(id), host.ById(id)};
    return host.OnBehaviorEvent(behavior_event);
  };
  // The page's own "p" names no owner.
  EXPECT_TRUE(send(event::kMenuItemClick | event::kSinking, "one"));
  // The click counts as handled, yet without a recorded owner no value is written.
  EXPECT_EQ(owner.GetValue(), platform::htmlkit::Value("start"));
  // Without a recorded owner a dismissal is left unhandled, and the mark on the input stays.
  EXPECT_FALSE(send(event::kPopupDismissed, "list"));
  EXPECT_TRUE(owner.HasAttribute("has_popup"));

  // From here on the list has an owner set by the program, and the same events now reach the
  // input.
  SetOwnerElement(list, owner);
  EXPECT_TRUE(send(event::kMenuItemClick | event::kSinking, "two"));
  EXPECT_EQ(owner.GetValue(), platform::htmlkit::Value("Two"));  // the item's text without "val"
  EXPECT_TRUE(send(event::kMenuItemClick | event::kSinking, "one"));
  // "val" goes before the text: the item reads "One" but gives "1".
  EXPECT_EQ(owner.GetValue(), platform::htmlkit::Value("1"));
  EXPECT_TRUE(send(event::kPopupDismissed, "list"));
  EXPECT_FALSE(owner.HasAttribute("has_popup"));
  // Dismissing the popup also drops the recorded owner, so the list has to be given one again
  // before it can write a value.
  EXPECT_FALSE(GetOwnerElement(list));
}

}  // namespace
