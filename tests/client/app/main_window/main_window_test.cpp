/*
 * Drives the main window's page through status records, window messages and commands, and checks
 * what it shows and what it asks of the service. The status comes from the last record's state and
 * error, but an update or a lost link overrides it. The dialog asks the link itself rather than
 * trusting a message, so most tests call LinkUp before they send kLinked or refresh the list.
 * Reloading the page puts its attributes back to their start values, which several tests use as
 * proof that a reload did or did not happen.
 */
#include "client/app/shared/client_messages.h"
#include "client/app/shared/vpn_codes.h"
#include "client/ui_lib/command.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/ui_language.h"
#include "tests/client/app/main_window/main_window_fixture.h"

namespace Veilpath::testing {
namespace {

namespace state = platform::htmlkit::state;

TEST_F(MainWindowTest, ThePageStartsInitializingWithoutErrorAndWithAChoice) {
  EXPECT_EQ(Body("status"), "initializing");
  EXPECT_EQ(Body("error"), "none");
  EXPECT_EQ(Body("singleServer"), "false");
  for (const char* id :
       {"start", "stop", "dropdown", "anchor", "popup", "location", "progress", "banner", "settings_button",
        "settings_pane", "create_desktop_icon", "info_icon", "save_settings", "close_pane"}) {
    EXPECT_TRUE(dialog_.FindById(id)) << id;
  }
}

// The error matters only in state 1, where 3 and 21 have a status of their own and 14 falls to the
// general one.
TEST_F(MainWindowTest, StatusFromStateAndError) {
  struct Case {
    std::int32_t state;
    std::int32_t error;
    const char* status;
    bool banner_enabled;
  };
  // The rows share one page and their order counts: the last expects "installing" only because
  // state 6 came just before it. Its banner is enabled all the same, so the banner goes by the
  // record's state and not by the status shown.
  const Case cases[] = {
      {1, 3, "no_internet", false},  {1, 21, "service_unavailable", false}, {1, 14, "error", false},
      {0, 0, "initializing", false}, {2, 0, "disconnected", true},          {3, 0, "connected", true},
      {4, 0, "connecting", false},   {5, 0, "disconnecting", false},        {6, 0, "installing", false},
      {7, 0, "installing", true},  // a state it does not know leaves the status as it was
  };
  for (const auto& c : cases) {
    dialog_.OnStatusRecord(Record(c.state, c.error));
    EXPECT_EQ(Body("status"), c.status) << c.state << "/" << c.error;
    const auto banner = dialog_.FindById("banner");
    // The element's state and its attribute are set apart from each other, so both are checked.
    EXPECT_EQ((banner.State() & state::kDisabled) == 0, c.banner_enabled) << c.state;
    EXPECT_EQ(!banner.HasAttribute("disabled"), c.banner_enabled) << c.state;
  }
}

TEST_F(MainWindowTest, DuringAnUpdateTheStatusIsUpdatingAndTheBannerDisabled) {
  harness_.words.UpdatePhase = kUpdateDownloading;
  // Connected by itself, but the update phase outranks the record.
  dialog_.OnStatusRecord(Record(3));
  EXPECT_EQ(Body("status"), "updating");
  EXPECT_NE(dialog_.FindById("banner").State() & state::kDisabled, 0u);
  harness_.words.UpdatePhase = kUpdateIdle;
  // The message carries no record, so "connected" must come from the one the dialog kept during
  // the update.
  dialog_.WindowProc(WM_KW_UPDATE_PHASE, 0, 0);
  EXPECT_EQ(Body("status"), "connected");
}

TEST_F(MainWindowTest, ErrorAttributeByError) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "none"},          {3, "none"},           {21, "none"},          {28, "none"},          {8, "server_full"},
      {1, "generic_error"}, {2, "generic_error"},  {4, "generic_error"},  {5, "generic_error"},  {6, "generic_error"},
      {7, "generic_error"}, {11, "generic_error"}, {12, "generic_error"}, {13, "generic_error"}, {14, "generic_error"},
  };
  for (const auto& [error, attribute] : cases) {
    // Loads the page again for each row, because an error that maps to "none" does not clear an
    // earlier one: below, 8 followed by 0 still reads "server_full".
    dialog_.AttachToWindow(CVeilpathDialog::kPage, nullptr, false, nullptr);
    dialog_.WindowProc(WM_KW_ERROR_EVENT, 0, error);
    EXPECT_EQ(Body("error"), attribute) << error;
  }
  dialog_.SetErrorAttribute(8);
  dialog_.SetErrorAttribute(0);
  EXPECT_EQ(Body("error"), "server_full") << "only a reload brings none back";
}

TEST_F(MainWindowTest, TheLocationMenuHoldsWhatTheServiceWroteAsText) {
  dialog_.RefreshLocationList();
  // The fake service already has two locations, so an empty menu comes from the missing link
  // alone.
  EXPECT_TRUE(MenuItems().empty()) << "not linked";
  harness_.LinkUp();
  // The menu shows the third field, the long name. Markup and an ampersand in it must arrive as
  // plain characters.
  harness_.service.SetLocations({{7, L"Amsterdam", L"<b>Netherlands</b>"}, {9, L"Salt Lake City", L"Utah & Co"}});
  dialog_.RefreshLocationList();
  EXPECT_EQ(MenuItems(),
            (std::vector<std::string>{"<b>Netherlands</b>|start_location|7", "Utah & Co|start_location|9"}));
  EXPECT_FALSE(dialog_.FindById("popup").SelectFirst("b")) << "no markup made of a service's text";

  // Two items become three and then one, so the refresh has to add items and also take away those
  // left over.
  harness_.service.SetLocations({{1, L"A", L"a"}, {2, L"B", L"b"}, {3, L"C", L"c"}});
  dialog_.RefreshLocationList();
  EXPECT_EQ(MenuItems().size(), 3u) << "grown";
  harness_.service.SetLocations({{4, L"D", L"d"}});
  dialog_.RefreshLocationList();
  EXPECT_EQ(MenuItems(), std::vector<std::string>{"d|start_location|4"}) << "shrunk";
}

TEST_F(MainWindowTest, OnlyTheRecordsTheServiceWroteBecomeLocations) {
  harness_.LinkUp();
  dialog_.RefreshLocationList();
  ASSERT_EQ(dialog_.Locations().size(), 2u);

  // The service counts two locations but writes one; only the written one may reach the list and
  // the menu.
  harness_.service.written_override = 1;  // fewer than it counted: no zeroed "optimal location" items
  dialog_.RefreshLocationList();
  EXPECT_EQ(dialog_.Locations().size(), 1u);
  EXPECT_EQ(MenuItems(), std::vector<std::string>{"Netherlands - Amsterdam|start_location|7"});

  harness_.service.written_override = -1;
  // The list still holds one location here, so finding it empty shows that a failed call drops the
  // old list instead of keeping it.
  harness_.service.list_result = 122;  // the list grew between the two calls
  dialog_.RefreshLocationList();
  EXPECT_TRUE(dialog_.Locations().empty());
  harness_.service.list_result = 21;
  dialog_.RefreshLocationList();
  EXPECT_TRUE(dialog_.Locations().empty());
  harness_.service.list_result = 0;
  harness_.service.count_result = 21;
  harness_.service.SetLocations({});
  dialog_.RefreshLocationList();
  EXPECT_TRUE(dialog_.Locations().empty()) << "count 0";
}

TEST_F(MainWindowTest, TheLabelFollowsTheConnectedOrPreferredLocation) {
  harness_.LinkUp();
  dialog_.RefreshLocationList();
  // The label takes the short name of location 9, and the body's location is the same name in
  // lower case with hyphens for spaces.
  dialog_.OnStatusRecord(Record(3, 0, 9));
  EXPECT_EQ(dialog_.FindById("location").Text(), "Salt Lake City");
  EXPECT_EQ(Body("location"), "salt-lake-city");
  EXPECT_FALSE(dialog_.FindById("location").HasAttribute("IDS"));

  dialog_.OnStatusRecord(Record(3, 0, 0));
  EXPECT_EQ(dialog_.FindById("location").Text(), "Salt Lake City") << "the optimal location keeps the last text";

  // Without a connection the preferred server decides. Only the leading number of the stored text
  // counts, so "7x" is location 7.
  harness_.SetUserSetting(L"Veilpath", L"PreferredServer", L"7x");
  dialog_.OnStatusRecord(Record(2, 0, 0));
  EXPECT_EQ(dialog_.FindById("location").Text(), "Amsterdam");
  EXPECT_EQ(Body("location"), "amsterdam");
}

TEST_F(MainWindowTest, ChoosingALocationStoresItWithoutConnecting) {
  harness_.LinkUp();
  dialog_.RefreshLocationList();
  // Empties the record of calls made so far, so the comparison below sees only what the choice
  // causes. As it compares the whole list, it also shows that no connect was sent.
  harness_.service.TakeCalls();
  const auto item = dialog_.FindById("popup").Child(1);
  QvHtm_Command choose(L"start_location", item);
  EXPECT_TRUE(dialog_.OnQvCommand(choose));
  EXPECT_EQ(dialog_.FindById("location").Text(), "Salt Lake City");
  EXPECT_EQ(harness_.service.TakeCalls(), (std::vector<std::wstring>{L"write Veilpath/PreferredServer=9"}));

  // The command was built before this change and is sent again as it is, so the value is read from
  // the item when the command is handled. The number 7 is stored, not the text.
  item.SetAttribute("value", "7 and more");
  dialog_.OnQvCommand(choose);
  EXPECT_EQ(harness_.service.TakeCalls(), std::vector<std::wstring>{L"write Veilpath/PreferredServer=7"})
      << "the number it stands for";
  EXPECT_EQ(dialog_.FindById("location").Text(), "Amsterdam");
}

TEST_F(MainWindowTest, StartStopAndALostLink) {
  QvHtm_Command start(L"start");
  QvHtm_Command stop(L"stop");
  dialog_.OnQvCommand(stop);
  dialog_.OnQvCommand(start);
  EXPECT_TRUE(app_.commands.empty()) << "not linked";
  EXPECT_TRUE(harness_.service.TakeCalls().empty());

  harness_.LinkUp();
  dialog_.OnQvCommand(start);
  // A start goes to the application as a command of its own, while a stop goes straight to the
  // service as "disconnect".
  EXPECT_EQ(app_.commands, std::vector<std::wstring>{L"start_veil_path"});
  dialog_.OnStatusRecord(Record(3, 0, 7));
  harness_.service.TakeCalls();
  dialog_.OnQvCommand(stop);
  // Shown at once, before the service has sent any new record.
  EXPECT_EQ(Body("status"), "disconnecting");
  EXPECT_EQ(harness_.service.TakeCalls(), std::vector<std::wstring>{L"disconnect"});

  // Back to connected first, so that the lost link has a good status to replace.
  dialog_.OnStatusRecord(Record(3, 0, 7));
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 1, kServiceGone);
  EXPECT_EQ(Body("status"), "unreachable") << "the page's own state for a service that cannot be reached";
  EXPECT_EQ(dialog_.Status().Error, 13);
  // This message makes the dialog work out the status again, which must not bring back "connected"
  // from before the link was lost.
  dialog_.WindowProc(WM_KW_UPDATE_PHASE, 0, 0);
  EXPECT_EQ(Body("status"), "unreachable") << "until the service answers again";
  // Set before the message, because the dialog reads the service's state while it handles the
  // link-up.
  harness_.service.SetState(2);
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinked);
  EXPECT_EQ(Body("status"), "disconnected");
}

// The service went and came back while the user had the settings pane open:
// OK follows the link, and nothing the user chose is lost.
TEST_F(MainWindowTest, TheSettingsPaneFollowsTheLinkAndOutlivesAddressChanges) {
  harness_.LinkUp();
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinked);
  dialog_.OpenSettingsPane();
  const auto ok_enabled = [&] { return (dialog_.FindById("save_settings").State() & state::kDisabled) == 0; };
  EXPECT_TRUE(ok_enabled());
  // Stands for a choice not yet saved; it must survive all the link and network changes that
  // follow.
  dialog_.FindById("autoconnect").SetValue(platform::htmlkit::Value("2"));

  // The shared link state still says linked here, so the message alone has to turn OK off.
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 1, kServiceGone);
  EXPECT_FALSE(ok_enabled()) << "the service's stopping notice";
  harness_.words.ServiceLinkState = kServiceGone;
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kServiceGone);
  EXPECT_FALSE(ok_enabled());
  harness_.words.ServiceLinkState = kLinkNotYet;
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinkNotYet);
  EXPECT_FALSE(ok_enabled()) << "starting";
  harness_.LinkUp();
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinked);
  EXPECT_TRUE(ok_enabled()) << "back";

  // A network change normally loads the page again, which would close the pane and lose the
  // choice; while the pane is open it must not.
  dialog_.WindowProc(WM_KW_NETWORK_CHANGED, 0, 0);
  EXPECT_TRUE(dialog_.SettingsPaneOpen());
  EXPECT_EQ(Body("pane"), "settings");
  EXPECT_EQ(dialog_.FindById("autoconnect").GetValue(), platform::htmlkit::Value("2")) << "the unsaved choice";
  EXPECT_EQ(Body("status"), "disconnected") << "not loaded again";

  dialog_.CloseSettingsPane();
  dialog_.WindowProc(WM_KW_NETWORK_CHANGED, 0, 0);
  EXPECT_EQ(Body("status"), "initializing") << "with the pane closed the page is loaded again";
}

TEST_F(MainWindowTest, ALinkUpReadsTheServiceOnceAndOffersTheTutorialOnce) {
  harness_.service.SetState(2);
  // The message says linked, but the link itself is not up, so the dialog must not read the
  // service yet.
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinked);
  EXPECT_EQ(Body("status"), "initializing") << "not linked yet";
  harness_.LinkUp();
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinked);
  EXPECT_EQ(Body("status"), "disconnected");
  EXPECT_EQ(dialog_.Locations().size(), 2u);
  // A second link-up must not offer the tutorial again.
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinked);
  EXPECT_EQ(tutorials_, 1);
}

// Linked while the service still initialises, the window learns the first
// usable state from the service's notice: the tutorial comes then, once, and
// neither a reload nor a later link-up brings it back.
TEST_F(MainWindowTest, TheTutorialComesWithTheFirstUsableStateWhicheverWayItCame) {
  // State 0 is still initializing, so this link-up gives no usable state and must not use up the
  // one offer of the tutorial.
  harness_.service.SetState(0);
  harness_.LinkUp();
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinked);
  EXPECT_EQ(Body("status"), "initializing");
  const auto notice = [&](ipc::ServiceStatusRecord record) {
    // The message carries the address of the lambda's own copy, which is gone once the lambda
    // returns.
    dialog_.WindowProc(WM_KW_STATUS_RECORD, reinterpret_cast<std::uintptr_t>(&record), 0);
  };
  notice(Record(1, 3));
  EXPECT_EQ(tutorials_, 0) << "an error is no state to start from";
  notice(Record(2));
  EXPECT_EQ(tutorials_, 1);
  // Tries both other ways in, a link-up with a usable state and a further notice; the count stays
  // at 1.
  harness_.service.SetState(2);
  dialog_.WindowProc(WM_KW_SERVICE_LINK, 0, kLinked);
  notice(Record(3, 0, 7));
  EXPECT_EQ(tutorials_, 1);
}

TEST_F(MainWindowTest, TheSettingsPaneWithAndWithoutTheService) {
  dialog_.OnQvCommand(*std::make_unique<QvHtm_Command>(L"settings_button"));
  EXPECT_EQ(Body("pane"), "settings");
  EXPECT_NE(dialog_.FindById("save_settings").State() & state::kDisabled, 0u) << "not linked: OK is off";
  EXPECT_TRUE(dialog_.FindById("create_desktop_icon").HasAttribute("hidden")) << "not an OEM 4 build";
  EXPECT_FALSE(dialog_.FindById("info_icon").HasAttribute("hidden"));
  dialog_.OnQvCommand(*std::make_unique<QvHtm_Command>(L"settings_button"));
  EXPECT_EQ(Body("pane"), "(none)") << "the button closes an open pane";

  // The special build needs settings of its own, so this part has a separate harness and dialog,
  // and the build is set before the page is loaded.
  ClientHarness harness;
  harness.SetSpecBuild(L"qd_build");
  CVeilpathDialog oem({harness.words, harness.link, harness.settings, nullptr, nullptr, nullptr});
  oem.AttachToWindow(CVeilpathDialog::kPage, nullptr, false, nullptr);
  oem.OpenSettingsPane();
  const auto row = oem.FindById("create_desktop_icon");
  EXPECT_FALSE(row.HasAttribute("hidden"));
  EXPECT_NE(row.State() & state::kDisabled, 0u);
  // No link message is sent to this dialog, so opening the pane has to look at the link again and
  // enable both the row and OK.
  oem.CloseSettingsPane();
  harness.LinkUp();
  oem.OpenSettingsPane();
  EXPECT_EQ(oem.FindById("create_desktop_icon").State() & state::kDisabled, 0u);
  EXPECT_EQ(oem.FindById("save_settings").State() & state::kDisabled, 0u);
}

TEST_F(MainWindowTest, SavingTheSettingsStoresThemAndChoosesTheLanguageAgain) {
  harness_.LinkUp();
  dialog_.OpenSettingsPane();
  dialog_.FindById("autoconnect").SetValue(platform::htmlkit::Value("2"));
  dialog_.FindById("language").SetValue(platform::htmlkit::Value("1031"));
  dialog_.OnQvCommand(*std::make_unique<QvHtm_Command>(L"save_settings"));
  EXPECT_FALSE(dialog_.SettingsPaneOpen());
  const auto calls = harness_.service.TakeCalls();
  // Searched for rather than compared as a whole, since saving may write other settings as well.
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"write Settings/AutoconnectMode=2"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"write Settings/Language=1031"), calls.end());
  EXPECT_EQ(UiLanguage, 1031);
  // The callback has to run exactly once, with the new language.
  EXPECT_EQ(languages_changed_, std::vector<std::uint16_t>{1031});
  EXPECT_EQ(UiString(L"1018", 256), std::optional<std::wstring>(L"Quorv Veilpath: Disconnected"))
      << "only English strings exist: the windows stay English";
  EXPECT_EQ(Body("status"), "initializing") << "the page was loaded again";
  // UiLanguage is global and outlives the fixture, so it is put back for the tests that follow.
  // The checks above are all non-fatal, so this line is reached even when one fails.
  UiLanguage = 0;
}

TEST_F(MainWindowTest, TheBannerLoadsTheMessagingUrlOnlyOnceTheServiceIsUp) {
  platform::htmlkit::ScriptCall call;
  call.name = "GetBannerUrl";
  // The method counts as handled even without a link; the missing URL shows only as an empty
  // result.
  EXPECT_TRUE(dialog_.CallScriptMethod(call));
  EXPECT_EQ(call.result, platform::htmlkit::Value("")) << "not linked";

  // A link alone is not enough: while the service initializes, the banner gets no src at all.
  harness_.service.SetState(client_vpn::StateInitializing);
  harness_.LinkUp();
  dialog_.RefreshBanner();
  EXPECT_FALSE(dialog_.FindById("banner").HasAttribute("src"));

  // No notice is sent after this change, so the state has to be fetched when the URL is asked for.
  // The same call object is used again, and its empty result must be overwritten.
  harness_.service.SetState(client_vpn::StateReady);
  EXPECT_TRUE(dialog_.CallScriptMethod(call));
  const std::string url = "https://messaging.test/api/?action=1&p_pro=58&p_elm=0&p_kwcs=0&p_lng=en&p_lid=US&p_vbd=0";
  EXPECT_EQ(call.result, platform::htmlkit::Value(url));
  // The script method and the banner must agree on one URL; its host is the one the fixture gave
  // to remote_.
  dialog_.RefreshBanner();
  EXPECT_EQ(dialog_.FindById("banner").AttributeOr("src"), url);
}

}  // namespace
}  // namespace Veilpath::testing
