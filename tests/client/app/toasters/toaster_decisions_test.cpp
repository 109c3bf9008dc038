// The tray's toaster decisions over the real toaster manager on a fake
// desktop in virtual time: what shows, what waits for the user, what is
// dropped in front of a full-screen window, and the error toasters.
#include "client/app/toasters/toaster_decisions.h"

#include "client/browser/resource_module.h"
#include "client/ui_lib/localisation.h"
#include "platform/ui/idle_time.h"
#include "tests/client/app/toasters/toaster_fakes.h"
#include "tests/client/ui_lib/popup_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Idle time that a test sets by hand. The manager shares this object, so a new value counts from
// its next query on.
class ScriptedIdleTime final : public platform::ui::IdleTimeSource {
 public:
  std::error_code IdleTime(milliseconds& idle_time) override {
    // Leaves the caller's value untouched, so the error code is the only sign that the idle time
    // is unknown.
    if (fails) return std::make_error_code(std::errc::not_supported);
    idle_time = idle;
    return {};
  }
  milliseconds idle{0};
  bool fails = false;
};

// A missing string reads as "?" instead of making the lookup throw.
std::wstring String(std::uint32_t id) { return LookupString(std::to_wstring(id), 4096, 1033).value_or(L"?"); }

// Connects a real toaster manager to a fake desktop, fake services and a manual clock. Tests steer
// it by changing the idle time, the interval or the services' fields, which the manager reads
// through callbacks when it needs them.
class ToasterDecisions : public ::testing::Test {
 protected:
  ToasterDecisions() {
    auto fake = std::make_unique<FakePopupDesktop>(clock);
    // The app takes ownership of the desktop below, so the plain pointer is kept for access to its
    // timers.
    desktop = fake.get();
    app.SetPopupDesktop(std::move(fake));
    app.toaster_manager = &manager;
    // The error fragment carries a "%s" to fill in, and a "100% s" and a "%d" that must come
    // through unchanged.
    services.fragments = {{L"veilpathtoasternotifyautodisconnected", L"<p>Disconnected</p>"},
                          {L"veilpathtoastererror", L"<b>%s</b> 100% sure, %d times"}};
    // An hour is twice the default interval of 1800000 ms, so the interval holds no toaster back
    // at the start of a test.
    clock.Advance(minutes(60));  // long after the last toaster
  }

  std::size_t Shown() const { return manager.Popups().size(); }
  // Throws when there is no popup at this index, so tests assert the count first.
  const QvPopupMessageParams& Message(std::size_t index) const { return *manager.Popups().at(index)->CurrentMessage(); }

  platform::os::VirtualClock clock{platform::os::VirtualClock::Mode::kManual};
  TestApp app{clock};
  FakePopupDesktop* desktop = nullptr;
  std::shared_ptr<ScriptedIdleTime> idle = std::make_shared<ScriptedIdleTime>();
  std::int64_t interval = 1800000;
  // The full-screen callback uses services, which is declared after the manager and so built
  // later; it must not be called before the fixture is complete.
  KWToasterManager manager{ToasterPacing{&clock, [this] { return services.full_screen; }, [this] { return interval; },
                                         idle, [this] { return app.LastPopupClosedTick(); }}};
  FakeToasterServices services{manager};
};

TEST_F(ToasterDecisions, TheProgramsOwnPagesAndPoolAreThere) {
  const auto& module = kzr::common_ui::ProgramModule();
  for (const wchar_t* page :
       {L"IDR_HTM_TASKBAR_POPUP", L"IDR_HTM_TASKBAR_POPUP_REMOTE", L"IDR_HTM_DIALOG_ABOUT", L"IDR_HTM_POOL"}) {
    EXPECT_NE(module.Find(page, kzr::common_ui::kRtHtml), nullptr) << page;
  }
  for (const wchar_t* icon : {L"IDR_HTM_ICONS_129_PNG", L"IDR_HTM_ICONS_133_PNG"}) {
    EXPECT_NE(module.Find(icon, kzr::common_ui::kHtmlImg), nullptr);
  }
}

TEST_F(ToasterDecisions, ALocalToasterShowsItsFragmentOnTheToasterPage) {
  // Kind 3 takes its text from the fragment, so the event's own text must not appear in the
  // message.
  ChooseToaster(3, std::wstring(L"ignored"), services);
  ASSERT_EQ(Shown(), 1u);
  const auto& message = Message(0);
  EXPECT_EQ(message.text, L"<p>Disconnected</p>");
  EXPECT_TRUE(message.title.empty());  // title strings 1013 to 1016 have no text
  EXPECT_EQ(message.type, 8);
  EXPECT_EQ(message.duration, 30);
  EXPECT_EQ(message.page, L"IDR_HTM_TASKBAR_POPUP");
  EXPECT_EQ(message.pacing, 0);
}

TEST_F(ToasterDecisions, AFullScreenWindowDropsEveryToasterAndDefersNone) {
  services.full_screen = true;
  // With a host set, kinds 31 and 28 would have a URL to show, so only the full-screen window can
  // be what stops them.
  services.messaging_host = L"https://messaging.example";
  ChooseToaster(3, std::nullopt, services);
  ChooseToaster(31, std::nullopt, services);
  ChooseToaster(28, std::nullopt, services);
  ShowErrorToaster(3, services);
  EXPECT_EQ(Shown(), 0u);
  EXPECT_EQ(manager.DeferredCount(), 0u);
  EXPECT_TRUE(services.dialogs.empty());
}

TEST_F(ToasterDecisions, AnEventsTextReachesARemoteToasterOnlyAsTextInItsWifiParameter) {
  services.messaging_host = L"https://messaging.example";
  services.oem = 6;
  // Event text can hold markup with a command in it. It must stay in the named parameter and out
  // of the message text, which for local toasters holds HTML.
  const std::wstring ssid = L"<img src=x qv_command='app:start_veil_path'>Cafe";
  ChooseToaster(27, ssid, services);
  ASSERT_EQ(Shown(), 1u);
  const auto& message = Message(0);
  EXPECT_TRUE(message.text.empty());
  EXPECT_EQ(message.named_params.at(L"wifiSSID"), ssid);
  // The offer is 0 because the event's text is not exactly "1".
  EXPECT_EQ(message.url, L"https://messaging.example/api/?action=1&p_elm=227&p_offer=0");
  EXPECT_EQ(message.init_param, L"remote");
  EXPECT_EQ(message.type, 10);
  EXPECT_EQ(message.flags, 64u);
  EXPECT_EQ(message.pacing, 1);
  EXPECT_NE(message.factory, nullptr);
  // The offer flag is whether the text is "1".
  ChooseToaster(27, std::wstring(L"1"), services);
  EXPECT_EQ(services.url_requests.back(), L"227&p_offer=1");
  // Kind 28 opens a dialog, so it is recorded by the services and not as a popup of the manager.
  ChooseToaster(28, std::nullopt, services);
  EXPECT_EQ(services.dialogs,
            std::vector<std::wstring>{L"https://messaging.example/api/?action=1&p_elm=226&p_offer=0"});
}

TEST_F(ToasterDecisions, WithoutAMessagingUrlNoRemoteContentShows) {
  // No messaging host is set here. Each kind still asks for its URL once, which makes the three
  // requests counted below, but nothing is shown or kept for later.
  for (const int kind : {27, 28, 31}) ChooseToaster(kind, std::wstring(L"x"), services);
  EXPECT_EQ(Shown(), 0u);
  EXPECT_EQ(manager.DeferredCount(), 0u);
  EXPECT_TRUE(services.dialogs.empty());
  EXPECT_EQ(services.url_requests.size(), 3u);
}

TEST_F(ToasterDecisions, ErrorToastersReplaceOnlyTheirPlaceholder) {
  // Error 14 goes through the error fragment: string 1012 takes the place of "%s", while "100%
  // sure" and "%d" stay as they are. Formatting the fragment printf-style would misread both.
  const std::pair<std::int32_t, std::wstring> cases[] = {
      {3, String(1008)},
      {8, String(1009)},
      {18, L"Connection has failed; error code 110"},
      {21, String(1025)},
      {14, L"<b>" + String(1012) + L"</b> 100% sure, %d times"},
  };
  for (const auto& [error, text] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(ErrorToasterText(error, services), text);
  }
  // Error 0 stands for no error, so it shows nothing.
  ShowErrorToaster(0, services);
  EXPECT_EQ(Shown(), 0u);
  ShowErrorToaster(14, services);
  ASSERT_EQ(Shown(), 1u);
  EXPECT_EQ(Message(0).type, 3);
  EXPECT_EQ(Message(0).duration, 30);
}

TEST_F(ToasterDecisions, ErrorEventsShowWhenWantedAndReportEveryErrorButNoneAndNoInternet) {
  // The first argument decides about showing and the error about reporting. With 1, error 14 is
  // reported but not shown. With 0, error 0 does neither, and error 3 is shown but not reported.
  // That leaves one report and one popup.
  OnErrorEventToasters(1, 14, services);
  EXPECT_EQ(Shown(), 0u);
  OnErrorEventToasters(0, 0, services);
  OnErrorEventToasters(0, 3, services);
  EXPECT_EQ(services.analytics, std::vector<std::int32_t>{14});
  EXPECT_EQ(Shown(), 1u);
}

TEST_F(ToasterDecisions, TheUpdateOfferGoesWhenItsUpdateEndsAndNothingElseDoes) {
  services.fragments[L"veilpathtoasternotifyupdateavailable"] = L"<p>Update available</p>";
  services.fragments[L"veilpathtoasternotifyautoconnected"] = L"<p>Connected</p>";
  // The offer alone beside the update's error toaster: its toaster closes.
  ChooseToaster(19, std::nullopt, services);
  // The error toaster has popup type 3 and the offer type 2, so they get separate popups instead
  // of sharing one.
  ShowErrorToaster(18, services);
  ASSERT_EQ(Shown(), 2u);
  WithdrawUpdateOffer(services);
  // The popup closes through a posted message, so the count drops only after the pending messages
  // have run.
  platform::ui::RunPendingMessages();
  ASSERT_EQ(Shown(), 1u);
  EXPECT_EQ(Message(0).type, 3) << "the error toaster stays";

  // Paged with the connected toaster (one popup type): only the offer goes.
  ChooseToaster(1, std::nullopt, services);
  ChooseToaster(19, std::nullopt, services);
  // The reference stays usable after the withdrawal, because the popup loses one of its two
  // messages and remains open.
  QvHtm_Popup& paged = *manager.Popups().back();
  ASSERT_EQ(paged.MessageCount(), 2u);
  WithdrawUpdateOffer(services);
  platform::ui::RunPendingMessages();
  ASSERT_EQ(Shown(), 2u);
  EXPECT_EQ(paged.MessageCount(), 1u);
  EXPECT_EQ(paged.CurrentMessage()->text, L"<p>Connected</p>");
  WithdrawUpdateOffer(services);  // nothing left to take back
  EXPECT_EQ(paged.MessageCount(), 1u);
}

// The toasters a state contradicts go when it comes: connected and
// disconnected never stay together; the ask-to-connect toaster goes once
// connected; the connected toaster goes with the service.
TEST_F(ToasterDecisions, AToasterTheStateContradictsGoesWhenTheStateComes) {
  services.fragments[L"veilpathtoasternotifyautoconnected"] = L"<p>Connected</p>";
  services.fragments[L"veilpathtoasteraskforautoconnect"] = L"<p>Connect?</p>";
  services.fragments[L"veilpathtoasternotifyupdateavailable"] = L"<p>Update available</p>";
  // Every message of every toaster that stays, oldest first.
  const auto texts = [&] {
    std::vector<std::wstring> shown;
    for (const auto& popup : manager.Popups()) {
      // A popup about to close still stands in the manager's list until messages run, so it is
      // left out here.
      if (popup->ClosePending()) continue;
      for (const auto& message : popup->Messages()) shown.push_back(message->text);
    }
    return shown;
  };
  ChooseToaster(3, std::nullopt, services);
  ChooseToaster(0, std::nullopt, services);  // pages in with the disconnected toaster
  ChooseToaster(19, std::nullopt, services);
  // State 2 contradicts none of the three toasters.
  WithdrawContradictedToasters(2, services);
  EXPECT_EQ(texts(),
            (std::vector<std::wstring>{L"<p>Disconnected</p>", L"<p>Connect?</p>", L"<p>Update available</p>"}))
      << "disconnected: all hold";
  ChooseToaster(1, std::nullopt, services);  // pages in with the update offer
  // State 3 takes away both the disconnected and the ask-to-connect message, which is all their
  // shared popup held. The connected message stays beside the update offer.
  WithdrawContradictedToasters(3, services);
  EXPECT_EQ(texts(), (std::vector<std::wstring>{L"<p>Update available</p>", L"<p>Connected</p>"}));
  // State 5 removes only the connected message, so its popup lives on with the update offer.
  WithdrawContradictedToasters(5, services);
  EXPECT_EQ(texts(), (std::vector<std::wstring>{L"<p>Update available</p>"}));
  ChooseToaster(1, std::nullopt, services);
  // Does without a state number what state 5 did above, again leaving the offer alone.
  WithdrawConnectedToasters(services);
  EXPECT_EQ(texts(), (std::vector<std::wstring>{L"<p>Update available</p>"}));
}

TEST_F(ToasterDecisions, APacedToasterWaitsForTheUserAndTheIntervalThenTheNextTickShowsIt) {
  services.messaging_host = L"https://messaging.example";
  // Four minutes without input count as the user being away, so the toaster is kept for later.
  idle->idle = minutes(4);
  ChooseToaster(31, std::nullopt, services);
  EXPECT_EQ(Shown(), 0u);
  ASSERT_EQ(manager.DeferredCount(), 1u);

  // The tray's timer runs ShowNextDeferred every quarter interval.
  struct DeferredTick final : platform::ui::MessageTarget {
    explicit DeferredTick(KWToasterManager& kw) : manager(kw) {}
    std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t id, std::intptr_t) override {
      // Other messages and other timers must not release a kept toaster.
      if (message == platform::ui::message::kTimer && id == kDeferredToasterTimer) manager.ShowNextDeferred();
      return 0;
    }
    KWToasterManager& manager;
  } tray(manager);
  const auto handle = platform::ui::RegisterTarget(tray);
  auto& timers = desktop->GetTimers();
  StartDeferredToasterTimer(timers, handle, interval);
  const auto tick = [&] {
    // A quarter of 1800000 ms is 450000 ms, or 7 min 30 s, so each call reaches exactly one timer
    // period.
    clock.Advance(minutes(7) + seconds(30));
    timers.FireDue();
  };
  tick();
  EXPECT_EQ(manager.DeferredCount(), 1u);  // still away
  // Five seconds without input count as the user being present, so the next tick shows the
  // toaster.
  idle->idle = seconds(5);
  tick();
  EXPECT_EQ(manager.DeferredCount(), 0u);
  EXPECT_EQ(Shown(), 1u);

  // Too soon after the last toaster closed: kept again; no idle time: kept.
  app.StampLastPopupClosed();
  // The stamp above sets the last close to this very moment, so the 30 minute interval has not
  // passed although the user is present.
  ChooseToaster(31, std::nullopt, services);
  EXPECT_EQ(manager.DeferredCount(), 1u);
  idle->fails = true;
  // Takes the clock past the interval, so the failing idle time is the one reason left to keep the
  // toaster.
  clock.Advance(minutes(31));
  tick();
  EXPECT_EQ(manager.DeferredCount(), 1u);
  idle->fails = false;
  tick();
  EXPECT_EQ(manager.DeferredCount(), 0u);
  // The target is a local object, so its handle must go before the function ends.
  platform::ui::UnregisterTarget(handle);
}

TEST_F(ToasterDecisions, PacingCountsOnTheWholeClockPastThirtyTwoBitsOfUptime) {
  // A 32-bit tick count turns negative after 24.8 days and wraps after 49.7.
  constexpr std::int64_t kTwoTo31 = std::int64_t{1} << 31;
  constexpr std::int64_t kTwoTo32 = std::int64_t{1} << 32;
  // One step on the clock. The rows share one clock and one last-closed time, so their order
  // matters and the times must rise.
  struct PacingAt {
    std::int64_t now_ms;
    bool stamp_closed_first;  // a toaster closes at the time before
    bool good;
  };
  // The third row stamps a close at 2^32 + 500 ms, the time of the second row, then checks 29
  // minutes later, which is within the 30 minute interval. The fourth row keeps that stamp and
  // checks 31 minutes after it, when a toaster may show again.
  const PacingAt cases[] = {
      {kTwoTo31 + 500, false, true},  // the last toaster closed at start
      {kTwoTo32 + 500, false, true},
      {kTwoTo32 + 500 + 29 * 60000, true, false},
      {kTwoTo32 + 500 + 31 * 60000, false, true},
  };
  idle->idle = seconds(5);
  for (const auto& [now_ms, stamp_closed_first, good] : cases) {
    SCOPED_TRACE(now_ms);
    if (stamp_closed_first) app.StampLastPopupClosed();
    // Advance takes a difference, so the present time is subtracted to land exactly on the row's
    // time.
    clock.Advance(milliseconds(now_ms) - clock.Now());
    EXPECT_EQ(manager.IsGoodTimeForToaster(), good);
  }
}

}  // namespace
