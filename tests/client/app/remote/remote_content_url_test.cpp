/*
 * Checks the URL that the client asks for remote content with, and the small helpers around it.
 * UrlBench sets up a client linked to a fake service; a test changes the service state, link
 * state, settings or properties through the harness and then calls the request builder. The tests
 * compare whole strings, so the order of the query keys counts as much as their values. They also
 * cover what is left in the output when no URL can be built, when a URL is logged, and how a
 * screen code is read from a command's words.
 */
#include "client/app/remote/remote_content_url.h"

#include "client/app/shared/vpn_codes.h"
#include "client/ui_lib/ui_language.h"
#include "tests/client/app/fixtures/client_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

constexpr wchar_t kUrlStart[] = L"https://messaging.test:8443/api/?action=1&p_pro=58";

// A linked client over a fake service, its URL builder logging into `logged`.
struct UrlBench {
  explicit UrlBench(std::int32_t state = client_vpn::StateReady) {
    // State and build number are in place before the link comes up. The 4000 is what appears as
    // p_vbd in the expected URLs.
    harness.service.SetState(state);
    harness.properties.Set(L"registry://LocalMachine/Veilpath/VersionBuild", std::uint32_t{4000});
    harness.LinkUp();
  }

  ClientHarness harness;
  std::vector<std::wstring> logged;
  // Declared last because it is built from the harness, and its callback writes to `logged`
  // through `this`; a bench must therefore stay where it was made.
  RemoteContentRequests requests{{harness.words, harness.link, harness.settings, harness.clock, L"messaging.test:8443",
                                  std::uint16_t{1033}, [this](std::wstring_view line) { logged.emplace_back(line); }}};
};

TEST(RemoteContentUrl, GoldenTable) {
  struct UrlCase {
    const char* what;
    std::int32_t state;
    // Goes into the global UiLanguage and sets p_lng. p_lid stays US in every case, since the
    // builder is given 1033 separately.
    std::uint16_t ui_language;
    std::wstring spec_build;
    // Empty means the setting is not stored at all; the key p_trun is then still written, with no
    // value, for a build that has time keys.
    std::wstring first_run;
    std::int32_t code;
    // Appended as it stands, so it brings its own leading "&". Stored values are encoded instead:
    // a&b=c#d becomes a%26b%3dc%23d.
    std::wstring extra;
    std::wstring expected_tail;
  };
  // The virtual clock's wall time is 1577836800 s.
  const std::vector<UrlCase> cases = {
      {"ready, English, US, kind 3", client_vpn::StateReady, 1033, L"", L"", 0, L"",
       L"&p_elm=0&p_kwcs=0&p_lng=en&p_lid=US&p_vbd=4000"},
      {"connected", client_vpn::StateConnected, 1033, L"", L"", 0, L"",
       L"&p_elm=0&p_kwcs=1&p_lng=en&p_lid=US&p_vbd=4000"},
      {"kind 6 with its build", client_vpn::StateReady, 1033, L"tolu_build", L"1500000000", 252, L"",
       L"&p_elm=252&p_kwcs=0&p_lng=en&p_lid=US&p_vbd=4000&p_bld=tolu_build&p_trun=1500000000&p_actt=1577836800"},
      {"kind 4, no first run yet", client_vpn::StateReady, 1033, L"qd_build", L"", 0, L"",
       L"&p_elm=0&p_kwcs=0&p_lng=en&p_lid=US&p_vbd=4000&p_bld=qd_build&p_trun=&p_actt=1577836800"},
      {"kind 9 keeps no time keys", client_vpn::StateReady, 1033, L"retail", L"1500000000", 0, L"",
       L"&p_elm=0&p_kwcs=0&p_lng=en&p_lid=US&p_vbd=4000&p_bld=retail"},
      {"1028 is tw", client_vpn::StateReady, 1028, L"", L"", 0, L"", L"&p_elm=0&p_kwcs=0&p_lng=tw&p_lid=US&p_vbd=4000"},
      {"2052 is zh", client_vpn::StateReady, 2052, L"", L"", 0, L"", L"&p_elm=0&p_kwcs=0&p_lng=zh&p_lid=US&p_vbd=4000"},
      {"extra query last", client_vpn::StateReady, 1033, L"", L"", 226, L"&p_wdef=1&p_usdt=5",
       L"&p_elm=226&p_kwcs=0&p_lng=en&p_lid=US&p_vbd=4000&p_wdef=1&p_usdt=5"},
      // Values from the stores cannot add keys or cut the query.
      {"build text encoded", client_vpn::StateReady, 1033, L"a&b=c#d", L"", 0, L"",
       L"&p_elm=0&p_kwcs=0&p_lng=en&p_lid=US&p_vbd=4000&p_bld=a%26b%3dc%23d"},
      {"first run encoded", client_vpn::StateReady, 1033, L"tolu_build", L"1&p_elm=9 x", 0, L"",
       L"&p_elm=0&p_kwcs=0&p_lng=en&p_lid=US&p_vbd=4000&p_bld=tolu_build&p_trun=1%26p_elm%3d9%20x&p_actt=1577836800"},
  };
  for (const auto& item : cases) {
    UiLanguage = item.ui_language;
    UrlBench bench(item.state);
    bench.harness.SetSpecBuild(item.spec_build);
    if (!item.first_run.empty()) bench.harness.SetUserSetting(L"Veilpath", L"FirstRunTimestamp", item.first_run);
    std::wstring url;
    EXPECT_EQ(bench.requests.BuildRemoteContentUrl(item.extra, url, item.code), 0u) << item.what;
    EXPECT_EQ(url, kUrlStart + item.expected_tail) << item.what;
  }
  // The language is global and would carry over into later tests. The checks in the loop are
  // EXPECT, so this line is reached even after a mismatch.
  UiLanguage = 1033;
}

TEST(RemoteContentUrl, NoUrlUnlessLinkedAndTheServiceIsUp) {
  for (const std::int32_t state : {client_vpn::StateInitializing, client_vpn::StateError}) {
    UrlBench bench(state);
    // The old text shows whether the builder wrote to the output: here it is replaced in spite of
    // the failure, and the extra query is left out.
    std::wstring url = L"old";
    EXPECT_EQ(bench.requests.BuildRemoteContentUrl(L"&x=1", url, 7), ServiceUnreachable);
    EXPECT_EQ(url, std::wstring(kUrlStart) + L"&p_elm=7") << "prefix and code only, state " << state;
  }

  UrlBench unlinked;
  // With the link down the builder stops before it touches the output, so "old" survives. That
  // differs from the other two failures, which leave the prefix and the code behind.
  unlinked.harness.words.ServiceLinkState = kServiceGone;
  std::wstring url = L"old";
  EXPECT_EQ(unlinked.requests.BuildRemoteContentUrl(L"", url, 0), ServiceUnreachable);
  EXPECT_EQ(url, L"old");

  UrlBench stopped;
  // The link state still says linked here; the failure shows only when the service is asked.
  stopped.harness.service.Stop();
  EXPECT_EQ(stopped.requests.BuildRemoteContentUrl(L"", url, 3), ServiceUnreachable);
  EXPECT_EQ(url, std::wstring(kUrlStart) + L"&p_elm=3");
}

TEST(RemoteContentUrl, LoggedOnlyWhenTheUserAsks) {
  UrlBench bench;
  std::wstring url;
  bench.requests.BuildRemoteContentUrl(L"", url, 0);
  EXPECT_TRUE(bench.logged.empty());
  // The setting names what to log, and it takes effect on a builder that already exists. One URL
  // in the log proves that the call before it wrote nothing.
  bench.harness.SetUserSetting(L"Veilpath", L"Logging", L"RemoteContentRequests");
  bench.requests.BuildRemoteContentUrl(L"", url, 0);
  EXPECT_EQ(bench.logged, std::vector<std::wstring>{url});
}

TEST(RemoteContentUrl, OfferQuery) {
  UrlBench bench;
  EXPECT_EQ(bench.requests.BuildOfferQuery(), L"&p_wdef=0&p_usdt=0");
  // 5000000000 is more than 32 bits can hold, so a narrowed value would show up in the query.
  bench.harness.properties.Set(L"registry://LocalMachine/Veilpath/FirstUnprotectedStateDetectionTime",
                               std::int64_t{5000000000});
  bench.requests.SetOfferFlag(true);
  EXPECT_EQ(bench.requests.BuildOfferQuery(), L"&p_wdef=1&p_usdt=5000000000");
}

TEST(RemoteContentUrl, ScreenCodeIsAPlainDecimalWord) {
  const std::vector<std::pair<std::vector<std::wstring>, std::optional<std::int32_t>>> cases = {
      {{L"app", L"remote_content_screen"}, std::nullopt},
      {{L"app", L"remote_content_screen", L"226"}, 226},
      {{L"app", L"remote_content_screen", L"0"}, 0},
      {{L"app", L"remote_content_screen", L"-1"}, std::nullopt},
      {{L"app", L"remote_content_screen", L"x"}, std::nullopt},
      {{L"app", L"remote_content_screen", L"12x"}, std::nullopt},
      {{L"app", L"remote_content_screen", L""}, std::nullopt},
      {{L"app", L"remote_content_screen", L"+5"}, std::nullopt},
      {{L"app", L"remote_content_screen", L"99999999999"}, std::nullopt},
  };
  // A missing, empty, signed or partly numeric word gives no code, and neither does 99999999999,
  // which is beyond the 32-bit maximum of 2147483647. Zero is a valid code and must not be
  // confused with none.
  for (const auto& [words, code] : cases) EXPECT_EQ(RemoteContentScreenCode(words), code) << words.back().size();
  // Both numbers must fit: 226 and 227 want the offer with 6, but 226 does not with 4, nor does
  // 252 with 6.
  EXPECT_TRUE(RemoteContentScreenWantsOffer(6, 226));
  EXPECT_TRUE(RemoteContentScreenWantsOffer(6, 227));
  EXPECT_FALSE(RemoteContentScreenWantsOffer(4, 226));
  EXPECT_FALSE(RemoteContentScreenWantsOffer(6, 252));
}

}  // namespace
}  // namespace Veilpath::testing
