// The whole client on the X display against a hostile messaging host (a
// loopback HTTPS server with the test CA): the banners it sends one after the
// other, and the cookie files a start may find.
#include "client/app/core/cookie_store_setup.h"
#include "client/app/shared/client_messages.h"
#include "client/browser/client_limits.h"
#include "client/ui_lib/htm_layout_cookie_archive.h"
#include "platform/os/utf8.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/htmlkit/declared_pictures.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/process_memory.h"
#include "tests/fixtures/test_pki.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

namespace Veilpath::testing {
namespace {

using std::chrono::milliseconds;

ipc::ServiceStatusRecord StatusOf(std::int32_t state) {
  auto record = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  record.State = state;
  record.ServerCount = 2;
  return record;
}

class HostileMessagingGui : public ClientGuiTest {
 protected:
  void SetUp() override {
    ClientGuiTest::SetUp();
    if (IsSkipped()) return;
    server.Respond("/api/", [this](const RecordedRequest& request) {
      const std::lock_guard lock(mutex);
      if (request.target.find("&p_elm=0&") == std::string::npos) return other;
      const std::size_t index = banners_answered++;
      return index < banners.size() ? banners[index] : banners.back();
    });
    adjust_parts_ = [this](ClientParts& parts) {
      parts.deployment->MessagingHost = L"127.0.0.1";
      parts.deployment->MessagingPort = messaging_port;
      parts.deployment->CaFile = platform::os::WideFromUtf8(pki.CaFile());
      parts.report = [this](const std::wstring& line) {
        const std::lock_guard lock(mutex);
        reports.push_back(line);
      };
    };
  }

  std::vector<RecordedRequest> Requests(std::string_view part) const {
    std::vector<RecordedRequest> found;
    for (auto& request : server.Requests()) {
      if (request.target.find(part) != std::string::npos) found.push_back(std::move(request));
    }
    return found;
  }
  std::size_t BannerRequests() const { return Requests("&p_elm=0&").size(); }
  // The service's state changes: the banner's address with it.
  void Flip(std::int32_t state) {
    service_.SetState(state);
    Dialog().OnStatusRecord(StatusOf(state));
  }
  bool BannerShows(std::string_view id) {
    return PumpUntil([&] { return static_cast<bool>(Dialog().GetRootElement().SelectFirstIntoFrames(id)); },
                     milliseconds(10000));
  }
  std::size_t ReportsWith(std::wstring_view part) {
    const std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count_if(reports.begin(), reports.end(), [part](const std::wstring& line) {
      return line.find(part) != std::wstring::npos;
    }));
  }
  std::filesystem::path CookieFile() const {
    return folder_.path() / "config-home" / platform::os::Utf8FromWide(kCookieStoreFile);
  }

  TestPki pki;
  LoopbackServer server{pki.Valid()};
  std::uint16_t messaging_port = server.Port();
  std::mutex mutex;
  std::vector<ScriptedAnswer> banners{ScriptedAnswer{200, "<body style='height:60px'>banner</body>", "text/html"}};
  std::size_t banners_answered = 0;   // guarded by mutex
  ScriptedAnswer other{404};          // any other element's answer
  std::vector<std::wstring> reports;  // guarded by mutex
};

ScriptedAnswer Page(std::string body) { return ScriptedAnswer{200, std::move(body), "text/html"}; }

// The messaging host's banners, one per address the client asks for (each
// change of the service's state): each row of the table is one banner.
TEST_F(HostileMessagingGui, TheBannersOfAHostileHostTakeNoMemoryReadNothingAndRunNothing) {
  // Pictures that declare 30000 x 30000 pixels: 74 bytes of PNG, 130 of SVG.
  server.Script("/img/huge.png",
                ScriptedAnswer{200, PictureDeclaring(DeclaredFormat::kPng, 30000, 30000), "image/png"});
  server.Script("/img/huge.svg",
                ScriptedAnswer{200, PictureDeclaring(DeclaredFormat::kSvg, 30000, 30000), "image/svg+xml"});
  std::string pictures = "<body style='margin:0;height:60px'>";
  for (int i = 0; i < 8; ++i) {
    pictures +=
        "<img src='/img/huge.png?" + std::to_string(i) + "'><img src='/img/huge.svg?" + std::to_string(i) + "'>";
  }
  pictures += "<p id=pictures>pictures</p></body>";
  ScriptedAnswer cookies = Page("<body style='margin:0;height:60px'><p id=cookies>cookies</p></body>");
  for (int i = 0; i < 150; ++i)
    cookies.headers.emplace_back("Set-Cookie",
                                 "c" + std::to_string(i) + "=" + std::to_string(i) + "; Max-Age=31536000");
  cookies.headers.emplace_back("Set-Cookie", "overflow=1; Max-Age=99999999999999999999");
  banners = {
      Page("<body style='margin:0;height:60px'><p id=first>first</p></body>"),
      Page(pictures),
      // The program's values, were they put into the page, would ask for these pictures.
      Page("<style>#cb:checked{background-image:url(/leak/DontShowTutorial_is_1.png)}"
           "#control{background-image:url(/control/seen.png)}</style>"
           "<body style='margin:0;height:60px'><input type=checkbox id=cb "
           "RW='property:veilpath/Veilpath/DontShowTutorial'>"
           "<input id=lang RW='property:veilpath/Settings/Language' value=page>"
           "<div id=control style='width:8px;height:8px'></div></body>"),
      cookies,
      Page("<body style='margin:0;height:60px'><button id=far qv_command='app:start_veil_path:999999999999' "
           "style='width:120px;height:30px'>far</button></body>"),
  };
  service_.SetState(2);
  ASSERT_EQ(kzr::settings::SetPropertyToCustomFile(service_.user_settings_file.wstring(), L"Veilpath",
                                                   L"PreferredServer", L"7"),
            0u);
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));

  SCOPED_TRACE("one request a start");
  ASSERT_TRUE(BannerShows("#first"));
  Pump(milliseconds(1000));
  EXPECT_EQ(BannerRequests(), 1u);

  {
    SCOPED_TRACE("16 pictures of 30000 x 30000");
    Veilpath::testing::ResetPeakResident();
    const std::size_t before = Veilpath::testing::PeakResidentBytes();
    Flip(3);
    ASSERT_TRUE(BannerShows("#pictures"));
    // The window answers a click while they come and go.
    const auto clicked = std::chrono::steady_clock::now();
    Click("settings_button");
    EXPECT_TRUE(PumpUntil([&] { return Visible("settings_pane"); }, milliseconds(1000)));
    const auto answered = std::chrono::steady_clock::now() - clicked;
    ASSERT_TRUE(PumpUntil([&] { return Requests("/img/").size() == 16; }, milliseconds(10000)));
    Pump(milliseconds(500));
    const std::size_t grown = Veilpath::testing::PeakResidentBytes() - before;
    EXPECT_LT(grown, std::size_t{100} << 20);
    std::cout << "pictures: resident peak grew " << (grown >> 20) << " MiB, a click answered in "
              << std::chrono::duration_cast<milliseconds>(answered).count() << " ms\n";
    Click("close_pane");
  }
  {
    SCOPED_TRACE("bound values and conditions");
    Flip(2);
    ASSERT_TRUE(BannerShows("#control"));
    EXPECT_TRUE(PumpUntil([&] { return !Requests("/control/").empty(); }, milliseconds(5000)));
    EXPECT_TRUE(Requests("/leak/").empty());
    EXPECT_EQ(Dialog().GetRootElement().SelectFirstIntoFrames("#lang").GetValue().ToText(), "page");
  }
  {
    SCOPED_TRACE("150 cookies a load, one past any lifetime");
    Flip(3);
    ASSERT_TRUE(BannerShows("#cookies"));
    Flip(2);
    ASSERT_TRUE(BannerShows("#far"));
    const auto last = Requests("&p_elm=0&").back();
    const std::string header = last.Header("Cookie").value_or("");
    EXPECT_LE(header.size(), client_limits::kMaxCookieHeaderBytes);
    EXPECT_EQ(static_cast<std::size_t>(std::count(header.begin(), header.end(), '=')),
              client_limits::kMaxCookiesPerHost);
    EXPECT_EQ(header.find("overflow="), std::string::npos);
    EXPECT_NE(header.find("c149=149"), std::string::npos);
  }
  {
    SCOPED_TRACE("a location number past the range");
    service_.TakeCalls();
    ClickElement(Dialog(), Dialog().GetRootElement().SelectFirstIntoFrames("#far"));
    EXPECT_TRUE(PumpUntil([&] { return ReportsWith(L"out of range") == 1; }));
    Pump(milliseconds(200));
    EXPECT_EQ(service_.TakeCalls(), std::vector<std::wstring>{}) << "no write, no connect";
  }
  std::cout << "banner requests: " << BannerRequests() << "\n";
}

// With the messaging host down the window shows no band for a banner.
TEST_F(HostileMessagingGui, WithTheHostDownTheWindowKeepsItsHeight) {
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  ASSERT_TRUE(PumpUntil([&] { return Visible("banner"); }, milliseconds(10000)));
  Pump(milliseconds(300));
  const int height = Dialog().GetWindow()->WindowRect().height;
  messaging_port = 1;  // nothing listens there: refused at once
  app_->ExitInstance();
  app_.reset();
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  Pump(milliseconds(1000));
  EXPECT_FALSE(Visible("banner"));
  EXPECT_LT(Dialog().GetWindow()->WindowRect().height, height);
}

// The cookie file a start finds: what is not the user's own regular file is
// left alone (a FIFO would block the start, a link would send its target's
// text as cookies), and what a damaged file or an overflowing number leaves
// is used within the store's bounds. Each start within a bound, and at exit
// nothing that was left alone is replaced.
TEST_F(HostileMessagingGui, TheCookieFilesAStartMayFind) {
  const auto file_of = [](std::initializer_list<std::pair<const char*, std::int64_t>> named) {
    kzr::ui_lib::HtmLayoutCookieManager::CookieMap map;
    for (const auto& [name, expiration] : named) {
      map[L"127.0.0.1/"][platform::os::WideFromUtf8(name)] = {platform::os::WideFromUtf8(name), L"v", L"127.0.0.1/",
                                                              expiration};
    }
    return platform::os::Utf8FromWide(*kzr::ui_lib::WriteCookieArchive(map));
  };
  constexpr std::int64_t kYear2100 = 4102444800;
  const std::string secret = file_of({{"secret", kYear2100}});
  std::string damaged;
  {
    kzr::ui_lib::HtmLayoutCookieManager::CookieMap map;
    for (int i = 0; i < 1097; ++i) {
      const std::wstring name = L"d" + std::to_wstring(1000 + i);
      map[L"127.0.0.1/"][name] = {name, L"v", L"127.0.0.1/", kYear2100 + i};
    }
    damaged = platform::os::Utf8FromWide(*kzr::ui_lib::WriteCookieArchive(map)).substr(0, 150 * 1024);
  }
  std::string overflowing = file_of({{"a", kYear2100}, {"b", kYear2100}});
  overflowing.replace(overflowing.find(std::to_string(kYear2100), overflowing.find("<name>b")), 10,
                      "99999999999999999999");
  const std::filesystem::path target = folder_.path() / "elsewhere.xml";

  const struct {
    const char* what;
    std::function<void()> plant;
    const char* sent;      // a cookie the banner's request carries
    const char* not_sent;  // one it does not
    bool left_alone;
    bool root_only = false;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(CookieFile().c_str(), 0600), 0); }, nullptr, "=", true},
      {"a link",
       [&] {
         WriteText(target, secret);
         std::filesystem::create_symlink(target, CookieFile());
       },
       nullptr, "secret", true},
      {"another user's file",
       [&] {
         WriteText(CookieFile(), secret);
         ASSERT_EQ(::chown(CookieFile().c_str(), 65534, 65534), 0);
       },
       nullptr, "secret", true, true},
      {"100 MB",
       [&] {
         WriteText(CookieFile(), secret);
         std::filesystem::resize_file(CookieFile(), 100u << 20);
       },
       nullptr, "secret", false},
      {"the first 150 KB of 1,097 cookies", [&] { WriteText(CookieFile(), damaged); }, "d1", nullptr, false},
      {"an expiry past the 64-bit range", [&] { WriteText(CookieFile(), overflowing); }, "a=v", "b=v", false},
  };
  for (const auto& c : cases) {
    if (c.root_only && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_.path() / "config-home");
    std::filesystem::remove(target);
    std::filesystem::create_directories(CookieFile().parent_path());
    c.plant();
    struct stat planted {};
    ASSERT_EQ(::lstat(CookieFile().c_str(), &planted), 0);
    const std::size_t asked = BannerRequests();
    // Were the start to wait on the FIFO, this would end the wait.
    std::atomic<bool> started{false};
    std::thread rescue([&] {
      for (int i = 0; i < 200 && !started; ++i) std::this_thread::sleep_for(milliseconds(50));
      if (!started && S_ISFIFO(planted.st_mode)) ::close(::open(CookieFile().c_str(), O_WRONLY | O_NONBLOCK));
    });
    const auto start = std::chrono::steady_clock::now();
    StartClient();
    started = true;
    rescue.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(ShownWith("disconnected"));
    ASSERT_TRUE(PumpUntil([&] { return BannerRequests() > asked; }, milliseconds(10000)));
    const std::string header = Requests("&p_elm=0&").back().Header("Cookie").value_or("");
    if (c.sent != nullptr) {
      EXPECT_NE(header.find(c.sent), std::string::npos) << header;
    }
    if (c.not_sent != nullptr) {
      EXPECT_EQ(header.find(c.not_sent), std::string::npos) << header;
    }
    EXPECT_LE(header.size(), client_limits::kMaxCookieHeaderBytes);
    const std::size_t told = ReportsWith(L"left alone");
    app_->ExitInstance();
    app_.reset();
    struct stat after {};
    ASSERT_EQ(::lstat(CookieFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == planted.st_ino, c.left_alone) << "replaced at exit only when the user's own";
    if (c.left_alone) {
      EXPECT_EQ(after.st_uid, planted.st_uid);
    }
    if (std::filesystem::exists(target)) {
      EXPECT_EQ(ReadText(target), secret);
    }
    EXPECT_EQ(told, c.left_alone || std::string_view(c.what) == "100 MB" ? 1u : 0u);
    const std::lock_guard lock(mutex);
    reports.clear();
  }
}

}  // namespace
}  // namespace Veilpath::testing
