#include "client/browser/client_limits.h"
#include "client/ui_lib/htm_layout_cookie_archive.h"
#include "client/ui_lib/htm_layout_cookie_manager.h"
#include "platform/os/utf8.h"
#include "platform/os/virtual_clock.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kzr::ui_lib::CookieHookSite;
using kzr::ui_lib::HtmLayoutCookieManager;
using Veilpath::testing::ReadText;
using Veilpath::testing::WriteText;

constexpr std::int64_t kCookieNow = 1700000000;
constexpr wchar_t kCookieFilePath[] = L"Quorv Software/Veilpath/cookie/HTMLayout.xml";

// A kit that offers both hooks and keeps what it was given.
class RecordingHookSite final : public CookieHookSite {
 public:
  void SetBuildCookieCallback(BuildCookieCallback callback) override {
    order.push_back("build");
    build = std::move(callback);
  }
  void SetStoreCookieCallback(StoreCookieCallback callback) override {
    order.push_back("store");
    store = std::move(callback);
  }
  std::vector<std::string> order;
  BuildCookieCallback build;
  StoreCookieCallback store;
};

// A store with its own clock at kCookieNow and its folder in a fresh temporary folder.
class CookieStoreTest : public ::testing::Test {
 protected:
  CookieStoreTest() { std::filesystem::create_directories(CookieFile().parent_path()); }

  std::unique_ptr<HtmLayoutCookieManager> MakeStore(bool enabled = true) {
    auto store = std::make_unique<HtmLayoutCookieManager>(
        HtmLayoutCookieManager::Options{&clock_, [this] { return folder_.path(); }});
    if (enabled) {
      EXPECT_TRUE(store->Init(&site_, kCookieFilePath));
    }
    return store;
  }
  std::filesystem::path CookieFile() const { return folder_.path() / "Quorv Software/Veilpath/cookie/HTMLayout.xml"; }

  static std::wstring Header(HtmLayoutCookieManager& store, const std::wstring& path) {
    const std::int32_t length = store.BuildCookie(path, nullptr, 0);
    if (length <= 0) return L"<none>";
    std::wstring text(static_cast<std::size_t>(length), L'#');
    EXPECT_EQ(store.BuildCookie(path, text.data(), length), length);
    EXPECT_EQ(text.back(), L'\0');
    text.pop_back();
    return text;
  }

  platform::os::VirtualClock clock_{platform::os::VirtualClock::Mode::kManual,
                                    std::chrono::system_clock::time_point(std::chrono::seconds(kCookieNow))};
  Veilpath::testing::TempFolder folder_;
  RecordingHookSite site_;
};

TEST_F(CookieStoreTest, InitRegistersTheBuildHookThenTheStoreHookAndWithoutAKitStaysOff) {
  auto off = MakeStore(false);
  EXPECT_FALSE(off->Init(nullptr, kCookieFilePath));
  EXPECT_FALSE(off->Enabled());
  off->StoreCookie(L"a", L"1", L"h/", kCookieNow + 60);
  EXPECT_EQ(off->BuildCookie(L"h/", nullptr, 0), 0);
  EXPECT_TRUE(off->Cookies().empty());
  EXPECT_FALSE(off->Load());
  EXPECT_FALSE(off->Save());
  EXPECT_FALSE(std::filesystem::exists(CookieFile()));

  auto on = MakeStore();
  EXPECT_TRUE(on->Enabled());
  EXPECT_EQ(site_.order, (std::vector<std::string>{"build", "store"}));
  site_.store(L"a", L"1", L"h/", kCookieNow + 60);
  EXPECT_EQ(site_.build(L"h/", nullptr, 0), 14);
}

TEST_F(CookieStoreTest, HeaderHoldsTheUnexpiredCookiesOfExactlyThatPathInNameOrder) {
  auto store = MakeStore();
  store->StoreCookie(L"b", L"old", L"a.example/x", kCookieNow + 60);
  store->StoreCookie(L"b", L"2", L"a.example/x", kCookieNow + 60);  // replaces the first record
  store->StoreCookie(L"a", L"1", L"a.example/x", kCookieNow + 1);
  store->StoreCookie(L"now", L"0", L"a.example/x", kCookieNow);  // expires this very second
  store->StoreCookie(L"c", L"3", L"a.example/x/y", kCookieNow + 60);
  store->StoreCookie(L"d", L"4", L"b.example/x", kCookieNow + 60);
  store->StoreCookie(L"gone", L"5", L"a.example/old", kCookieNow - 1);

  const struct {
    std::wstring path;
    std::wstring header;
  } cases[] = {
      {L"a.example/x", L"Cookie: a=1; b=2; "},
      {L"a.example/x/y", L"Cookie: c=3; "},
      {L"b.example/x", L"Cookie: d=4; "},
      {L"a.example/old", L"Cookie: "},  // expired cookies stay, unsent
      {L"a.example/", L"<none>"},
      {L"A.example/x", L"<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Header(*store, c.path), c.header) << platform::os::Utf8FromWide(c.path);
  EXPECT_EQ(store->BuildCookie(L"a.example/old", nullptr, 0), 9);
  EXPECT_EQ(store->Cookies().at(L"a.example/x").size(), 3u);
  EXPECT_EQ(store->Cookies().at(L"a.example/x").at(L"b").content, L"2");
}

TEST_F(CookieStoreTest, BufferIsFilledOnlyWhenTheWholeAnswerFits) {
  auto store = MakeStore();
  store->StoreCookie(L"a", L"1", L"h/", kCookieNow + 60);  // "Cookie: a=1; " is 13 characters
  const struct {
    std::int32_t size;
    bool filled;
  } cases[] = {{14, true}, {13, false}, {1, false}, {0, false}, {-1, false}};
  for (const auto& c : cases) {
    std::wstring buffer(20, L'#');
    EXPECT_EQ(store->BuildCookie(L"h/", buffer.data(), c.size), 14) << c.size;
    EXPECT_EQ(buffer, c.filled ? std::wstring(L"Cookie: a=1; ") + L'\0' + L"######" : std::wstring(20, L'#')) << c.size;
  }
  std::wstring untouched(20, L'#');
  EXPECT_EQ(store->BuildCookie(L"other/", untouched.data(), 20), 0);
  EXPECT_EQ(untouched, std::wstring(20, L'#'));
}

TEST_F(CookieStoreTest, CookiesThatWouldForgeHeaderLinesOrBreakTheFileAreNotStored) {
  auto store = MakeStore();
  const struct {
    std::wstring name, content, path;
  } refused[] = {
      {L"a", L"1\r\nSet-Cookie: x=y", L"h/"},
      {L"a\n", L"1", L"h/"},
      {L"a", L"1; b=2", L"h/"},
      {L"a;b", L"1", L"h/"},
      {L"a", std::wstring(L"1") + L'\0' + L"2", L"h/"},
      {L"a", L"\t1", L"h/"},
      {L"a", L"1\x7F", L"h/"},
      {L"a", L"1", L"h/\n"},
  };
  for (const auto& c : refused) store->StoreCookie(c.name, c.content, c.path, kCookieNow + 60);
  EXPECT_TRUE(store->Cookies().empty());
  store->StoreCookie(L"a", L"caf\u00e9 =,\"x\"", L"h/;p", kCookieNow + 60);
  EXPECT_EQ(Header(*store, L"h/;p"), L"Cookie: a=caf\u00e9 =,\"x\"; ");
}

TEST_F(CookieStoreTest, SaveThenLoadInAFreshStoreKeepsEveryCookieWithExpiredAndNonAsciiOnes) {
  auto first = MakeStore();
  first->StoreCookie(L"session", L"\u65e5\u672c \u00e9\u00e8 \U0001F600 <&>'\"", L"a.example/", kCookieNow + 60);
  first->StoreCookie(L"\u00fcser", L"v", L"b.example/d\u00ee r", kCookieNow - 100);
  first->StoreCookie(L"big", L"x", L"a.example/", INT64_MAX);
  first->StoreCookie(L"neg", L"y", L"a.example/", INT64_MIN);
  ASSERT_TRUE(first->Save());
  struct stat status {};
  ASSERT_EQ(::stat(CookieFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  auto second = MakeStore();
  second->StoreCookie(L"replaced", L"by the file", L"c.example/", kCookieNow + 60);
  ASSERT_TRUE(second->Load());
  EXPECT_EQ(second->Cookies(), first->Cookies());
}

TEST_F(CookieStoreTest, FileIsTheHeaderlessWideXmlArchive) {
  auto store = MakeStore();
  store->StoreCookie(L"a", L"1", L"h.example/", 1700000060);
  ASSERT_TRUE(store->Save());
  constexpr char kGolden[] =
      "<cookies class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
      "\t<count>1</count>\n"
      "\t<item_version>0</item_version>\n"
      "\t<item class_id=\"1\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t<first>h.example/</first>\n"
      "\t\t<second class_id=\"2\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t<count>1</count>\n"
      "\t\t\t<item_version>0</item_version>\n"
      "\t\t\t<item class_id=\"3\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t\t<first>a</first>\n"
      "\t\t\t\t<second class_id=\"4\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t\t\t<name>a</name>\n"
      "\t\t\t\t\t<content>1</content>\n"
      "\t\t\t\t\t<path>h.example/</path>\n"
      "\t\t\t\t\t<expiration>1700000060</expiration>\n"
      "\t\t\t\t</second>\n"
      "\t\t\t</item>\n"
      "\t\t</second>\n"
      "\t</item>\n"
      "</cookies>\n\n";
  EXPECT_EQ(ReadText(CookieFile()), kGolden);
}

TEST_F(CookieStoreTest, DamagedFileKeepsThePathsReadWholeAndDropsForgedCookies) {
  auto writer = MakeStore();
  writer->StoreCookie(L"a", L"1", L"a.example/", kCookieNow + 60);
  writer->StoreCookie(L"b", L"2", L"b.example/", kCookieNow + 60);
  writer->StoreCookie(L"c", L"3", L"b.example/", kCookieNow + 60);
  ASSERT_TRUE(writer->Save());
  const std::string whole = ReadText(CookieFile());
  const std::size_t second_path = whole.find("b.example/");
  ASSERT_NE(second_path, std::string::npos);

  const struct {
    const char* what;
    std::string text;
    std::vector<std::wstring> paths;
  } cases[] = {
      {"cut inside the second path", whole.substr(0, whole.find("<content>3")), {L"a.example/"}},
      {"cut before any path", whole.substr(0, second_path / 4), {}},
      {"bytes that are not UTF-8 in the second path",
       whole.substr(0, second_path) + "\xff\xfe" + whole.substr(second_path),
       {L"a.example/"}},
      {"not XML", "garbage", {}},
  };
  for (const auto& c : cases) {
    WriteText(CookieFile(), c.text);
    auto reader = MakeStore();
    EXPECT_TRUE(reader->Load()) << c.what;
    std::vector<std::wstring> paths;
    for (const auto& [path, cookies] : reader->Cookies()) paths.push_back(path);
    EXPECT_EQ(paths, c.paths) << c.what;
  }

  // A hand-edited file cannot smuggle a line break or ';' into a header.
  std::string forged = whole;
  forged.replace(forged.find("<content>2"), 10, "<content>2\r\nX: y");
  forged.replace(forged.find("<content>3"), 10, "<content>3;d=4");
  WriteText(CookieFile(), forged);
  auto reader = MakeStore();
  ASSERT_TRUE(reader->Load());
  EXPECT_EQ(reader->Cookies().count(L"b.example/"), 0u);
  EXPECT_EQ(reader->Cookies().count(L"a.example/"), 1u);
}

TEST_F(CookieStoreTest, MissingOrEmptyFileLeavesTheStoreAsItIs) {
  for (const bool empty_file : {false, true}) {
    std::filesystem::remove(CookieFile());
    if (empty_file) WriteText(CookieFile(), "");
    auto store = MakeStore();
    store->StoreCookie(L"a", L"1", L"h/", kCookieNow + 60);
    EXPECT_TRUE(store->Load());
    EXPECT_EQ(store->Cookies().size(), 1u);
  }
  auto nowhere = std::make_unique<HtmLayoutCookieManager>(
      HtmLayoutCookieManager::Options{&clock_, [] { return std::filesystem::path(); }});
  ASSERT_TRUE(nowhere->Init(&site_, kCookieFilePath));
  EXPECT_FALSE(nowhere->Load());
  EXPECT_FALSE(nowhere->Save());
}

TEST_F(CookieStoreTest, ReadingStopsAtTheBound) {
  WriteText(CookieFile(), std::string(client_limits::kMaxCookieFileCharacters + 1000, 'x'));
  std::wstring text;
  ASSERT_TRUE(HtmLayoutCookieManager::ReadWholeFile(CookieFile(), text));
  EXPECT_EQ(text.size(), client_limits::kMaxCookieFileCharacters);
  EXPECT_FALSE(HtmLayoutCookieManager::ReadWholeFile(folder_.path() / "missing.xml", text));
}

// File writes beyond the size limit fail with EFBIG (root ignores file modes,
// not this limit); the limit is put back when the scope ends.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  sighandler_t previous_handler_ = SIG_DFL;
};

TEST_F(CookieStoreTest, FailingSaveKeepsThePreviousFileWhole) {
  auto store = MakeStore();
  store->StoreCookie(L"a", L"1", L"h/", kCookieNow + 60);
  ASSERT_TRUE(store->Save());
  const std::string before = ReadText(CookieFile());
  for (int i = 0; i < 200; ++i) store->StoreCookie(L"n" + std::to_wstring(i), L"v", L"h/", kCookieNow + 60);
  {
    const FileSizeLimit limit(before.size() + 100);
    EXPECT_FALSE(store->Save());
  }
  EXPECT_EQ(ReadText(CookieFile()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(CookieFile().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
