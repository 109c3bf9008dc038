// The whole client on the X display against a hostile messaging host (a
// loopback HTTPS server with the test CA): the banners it sends one after the
// other, and the cookie files a start may find.
#include "client/app/core/cookie_store_setup.h"
#include "client/app/remote/auto_close_dialog.h"
#include "client/app/shared/client_messages.h"
#include "client/browser/client_limits.h"
#include "client/ui_lib/htm_layout_cookie_archive.h"
#include "platform/os/utf8.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/htmlkit/declared_pictures.h"
#include "tests/fixtures/htmlkit/heavy_pictures.h"
#include "tests/fixtures/htmlkit/other_pictures.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/process_memory.h"
#include "tests/fixtures/test_pki.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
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
  // Clicks Settings through the X server, one click after the answer to the
  // last (the pane opens or closes), until `done` holds and for a second
  // more; answers the longest a click waited for the pane to follow, the
  // decoding and layout of what arrived meanwhile included. The pane ends closed.
  milliseconds LongestAnswerUntil(const std::function<bool()>& done) {
    using std::chrono::steady_clock;
    milliseconds longest{0};
    std::optional<steady_clock::time_point> settled;
    const auto give_up = steady_clock::now() + std::chrono::seconds(60);
    while (!settled || steady_clock::now() < *settled + std::chrono::seconds(1)) {
      if (steady_clock::now() > give_up) return milliseconds(60000);
      const bool open = Visible("settings_pane");
      const auto clicked = steady_clock::now();
      Click("settings_button");
      if (!PumpUntil([&] { return Visible("settings_pane") != open; }, milliseconds(60000))) return milliseconds(60000);
      longest = std::max(longest, std::chrono::duration_cast<milliseconds>(steady_clock::now() - clicked));
      if (!settled && done()) settled = steady_clock::now();
    }
    if (Visible("settings_pane")) Click("close_pane");
    return longest;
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
      // Location words that name no number of 32 bits: past the range, an Arabic-Indic seven, a sign, letters.
      Page("<body style='margin:0;height:60px'>"
           "<button id=far qv_command='app:start_veil_path:999999999999' style='width:60px;height:30px'>far</button>"
           "<button id=arabic qv_command='app:start_veil_path:\u0667' style='width:60px;height:30px'>seven</button>"
           "<button id=minus qv_command='app:start_veil_path:-5' style='width:60px;height:30px'>minus</button>"
           "<button id=letters qv_command='app:start_veil_path:abc' style='width:60px;height:30px'>abc</button>"
           "</body>"),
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
    SCOPED_TRACE("location words that are no number");
    service_.TakeCalls();
    std::size_t refused = 0;
    for (const char* id : {"#far", "#arabic", "#minus", "#letters"}) {
      SCOPED_TRACE(id);
      ClickElement(Dialog(), Dialog().GetRootElement().SelectFirstIntoFrames(id));
      ++refused;
      EXPECT_TRUE(PumpUntil([&] { return ReportsWith(L"no decimal number within 32 bits") == refused; }));
    }
    Pump(milliseconds(200));
    EXPECT_EQ(service_.TakeCalls(), std::vector<std::wstring>{}) << "no write, no connect";
  }
  std::cout << "banner requests: " << BannerRequests() << "\n";
}

// Banners that cost the decoders or the layout far more than their bytes: a
// progressive JPEG of 30,000 empty scans, a GIF of 100,000 frames, an SVG
// sent as a PNG, tables whose one cell spans millions of columns. With each,
// Settings answers a user's clicks within a second all the while its banner
// comes and settles, and the client keeps under 400 MB.
TEST_F(HostileMessagingGui, HeavyBannersHoldNeitherTheWindowNorItsMemory) {
  server.Script("/img/scans.jpg", ScriptedAnswer{200, JpegOfEmptyScans(512, 512, 30000), "image/jpeg"});  // 390 KB
  server.Script("/img/frames.gif", ScriptedAnswer{200, GifOfTinyFrames(100, 100, 100000), "image/gif"});  // 2.3 MB
  server.Script("/img/vector.png", ScriptedAnswer{200, SlowSvg(900 * 1024), "image/png"});
  const auto picture = [](const std::string& id, const std::string& source) {
    return Page("<body style='margin:0;height:60px'><img src='" + source + "'><p id=" + id + ">" + id + "</p></body>");
  };
  const struct {
    const char* id;
    const char* picture;  // what the banner shows once it settled, or null
  } rows[] = {
      {"scans", "/img/scans.jpg"}, {"frames", "/img/frames.gif"}, {"vector", "/img/vector.png"},
      {"wide", nullptr},           {"widest", nullptr},
  };
  banners = {
      Page("<body style='margin:0;height:60px'><p id=first>first</p></body>"),
      picture("scans", "/img/scans.jpg"),
      picture("frames", "/img/frames.gif"),
      picture("vector", "/img/vector.png"),
      Page("<table><tr><td colspan=3000000 id=wide>x</td></tr></table>"),
      Page("<table><tr><td colspan=2147483647 id=widest>x</td></tr></table>"),  // 60 bytes
  };
  service_.SetState(2);
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  ASSERT_TRUE(BannerShows("#first"));
  Veilpath::testing::ResetPeakResident();
  std::int32_t state = 2;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    state = state == 2 ? 3 : 2;
    Flip(state);
    const std::string selector = std::string("#") + row.id;
    const auto longest = LongestAnswerUntil([&] {
      const bool shown = static_cast<bool>(Dialog().GetRootElement().SelectFirstIntoFrames(selector));
      return shown && (row.picture == nullptr || !Requests(row.picture).empty());
    });
    EXPECT_LT(longest, milliseconds(1000));
    std::cout << row.id << ": the longest answer to a click took " << longest.count() << " ms\n";
    EXPECT_TRUE(Dialog().GetRootElement().SelectFirstIntoFrames(selector)) << "the banner is shown";
  }
  const std::size_t peak = Veilpath::testing::PeakResidentBytes();
  EXPECT_LT(peak, std::size_t{400} << 20);
  std::cout << "resident peak " << (peak >> 20) << " MiB\n";
  EXPECT_EQ(Body("status"), state == 3 ? "connected" : "disconnected") << "the client lives and follows the service";
}

// Pictures of formats other than the web's raster ones, each under a PNG's
// name and type and under its own: none reaches a decoder, so no loader of
// gdk-pixbuf's for them runs (its XPM loader would write the body to a
// temporary file first).
TEST_F(HostileMessagingGui, PicturesOfOtherFormatsReachNoLoaderWhateverTheirNameAndType) {
  std::string page = "<body style='margin:0;height:60px'>";
  std::size_t pictures = 0;
  for (const auto& body : OtherFormatPictures()) {
    const std::string own = std::string("/img/") + body.format + "." + body.format;
    const std::string as_png = std::string("/img/") + body.format + ".png";
    server.Script(own, ScriptedAnswer{200, body.bytes, std::string("image/x-") + body.format});
    server.Script(as_png, ScriptedAnswer{200, body.bytes, "image/png"});
    page += "<img src='" + own + "'><img src='" + as_png + "'>";
    pictures += 2;
  }
  banners = {Page(page + "<p id=others>others</p></body>")};
  const auto temporary_files = [] {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      if (entry.path().filename().string().starts_with("gdkpixbuf-xpm-tmp.")) ++count;
    }
    return count;
  };
  const std::size_t files_before = temporary_files();
  service_.SetState(2);
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  ASSERT_TRUE(BannerShows("#others"));
  ASSERT_TRUE(PumpUntil([&] { return Requests("/img/").size() >= pictures; }, milliseconds(10000)));
  Pump(milliseconds(500));
  for (const std::string& module : LoadedPixbufModules()) {
    for (const auto& body : OtherFormatPictures()) {
      EXPECT_EQ(module.find(std::string("-") + body.format + ".so"), std::string::npos) << module;
    }
  }
  EXPECT_EQ(temporary_files(), files_before);
}

// A remote-content screen that a banner opens: while it waits for its content
// the main window takes the user's clicks; once shown it holds the main
// window, until a command of its content closes it, whether the command runs
// (a connect) or is refused (a disconnect, told in one line). A screen whose
// element code is no number is told in one line too.
TEST_F(HostileMessagingGui, ARemoteScreenHoldsTheWindowOnceShownAndItsCommandsCloseIt) {
  QvHtm_DlgRemoteContent* screen = nullptr;
  const auto adjust = adjust_parts_;
  adjust_parts_ = [&screen, adjust](ClientParts& parts) {
    adjust(parts);
    parts.show_remote_dialog = [&screen](const std::wstring& url, bool) {
      QvHtm_DlgRemoteContent dialog(url.c_str());
      screen = &dialog;
      dialog.DoModalWithParam(kNagScreenPage);
      screen = nullptr;
    };
  };
  constexpr const char* kLink = " style='display:block;width:120px;height:30px'";
  other =
      ScriptedAnswer{200,
                     std::string("<body style='margin:0'><a id=refused qv_command='app:stop_veil_path'") + kLink +
                         ">disconnect</a><a id=run qv_command='app:start_veil_path:9'" + kLink + ">connect</a></body>",
                     "text/html", milliseconds(2500)};
  banners = {
      Page("<body style='margin:0;height:60px'><button id=screen qv_command='app:remote_content_screen:226' "
           "style='width:90px;height:30px'>screen</button><button id=nocode "
           "qv_command='app:remote_content_screen:99999999999' style='width:90px;height:30px'>none</button>"
           "</body>")};
  service_.SetState(2);
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  ASSERT_TRUE(BannerShows("#screen"));
  const auto banner_button = [&](const char* id) { return Dialog().GetRootElement().SelectFirstIntoFrames(id); };

  ClickElement(Dialog(), banner_button("#nocode"));
  EXPECT_TRUE(PumpUntil([&] { return ReportsWith(L"the element code is no decimal number") == 1; }));
  EXPECT_EQ(screen, nullptr);

  for (const char* leave : {"#refused", "#run"}) {
    SCOPED_TRACE(leave);
    service_.TakeCalls();
    const std::size_t refusals = ReportsWith(L"refused for a remote document");
    bool answered_while_waiting = false;
    bool held_once_shown = false;
    SafetyClose safety(20000);  // a screen its command did not close
    const InModalRun during(
        [&] {
          Click("settings_button");
          answered_while_waiting = PumpUntil([&] { return Visible("settings_pane"); }, milliseconds(1000));
          if (Visible("settings_pane")) Click("close_pane");
          ASSERT_TRUE(PumpUntil([&] { return screen != nullptr && screen->ContentShown(); }, milliseconds(10000)));
          Pump(milliseconds(200));
          Click("settings_button");
          Pump(milliseconds(300));
          held_once_shown = !Dialog().IsWindowEnabled() && !Visible("settings_pane");
          ClickElement(*screen, screen->GetRootElement().SelectFirstIntoFrames(leave));
        },
        [&] { return screen != nullptr; });
    ClickElement(Dialog(), banner_button("#screen"));  // runs the screen's modal loop until it ends
    EXPECT_TRUE(during.ran);
    EXPECT_FALSE(safety.fired) << "the command closed the screen";
    EXPECT_TRUE(answered_while_waiting);
    EXPECT_TRUE(held_once_shown);
    EXPECT_TRUE(Dialog().IsWindowEnabled());
    const bool refused = std::string_view(leave) == "#refused";
    EXPECT_EQ(ReportsWith(L"refused for a remote document"), refusals + (refused ? 1 : 0));
    if (!refused) {
      EXPECT_TRUE(ServiceGets(L"connect 9"));
    }
    if (Visible("settings_pane")) Click("close_pane");
  }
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
       nullptr, "secret", true},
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
    EXPECT_EQ(told, c.left_alone ? 1u : 0u);
    const std::lock_guard lock(mutex);
    reports.clear();
  }
}

}  // namespace
}  // namespace Veilpath::testing
