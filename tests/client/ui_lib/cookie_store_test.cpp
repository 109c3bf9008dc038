/*
 * Pins down the cookie store itself: what it answers for a path, which cookies it refuses or
 * drops, and how its file comes through saving, damage and failure. The fixture gives its stores
 * one manual clock, one temporary folder and one recording hook site. A second store made in the
 * same test therefore stands for the next run of the program, sharing nothing with the first but
 * the file. The site's callbacks belong to the store whose Init ran last. A store has to be
 * initialised before it keeps, loads or saves anything.
 */
#include "client/browser/client_limits.h"
#include "client/ui_lib/cookie_hooks_adapter.h"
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
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using kzr::ui_lib::CookieHookSite;
using kzr::ui_lib::HtmLayoutCookieManager;
using Veilpath::testing::ReadText;
using Veilpath::testing::WriteText;

// Expiries in the tests are mostly offsets from this second; kCookieNow + 60, for instance, is the
// 1700000060 in the golden archive.
constexpr std::int64_t kCookieNow = 1700000000;
// Relative to the folder that the store's options return. CookieFile() spells the same path once
// more, and the two must agree or the tests would look at a file the store does not use.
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
  // The setters called so far, in order. Nothing clears the list, so a second Init on the same
  // site would add two more entries.
  std::vector<std::string> order;
  BuildCookieCallback build;
  StoreCookieCallback store;
};

// A store with its own clock at kCookieNow and its folder in a fresh temporary folder.
class CookieStoreTest : public ::testing::Test {
 protected:
  // The folder is made up front because some tests put a file, link or FIFO there before a store
  // has saved anything.
  CookieStoreTest() { std::filesystem::create_directories(CookieFile().parent_path()); }

  // With enabled false the store is returned without Init, for the test that calls it without a
  // kit.
  std::unique_ptr<HtmLayoutCookieManager> MakeStore(bool enabled = true) {
    auto store = std::make_unique<HtmLayoutCookieManager>(
        HtmLayoutCookieManager::Options{&clock_, [this] { return folder_.path(); }});
    // Set before Init, so that a report made during Init would be caught too. The callback holds
    // this fixture, so a store must not outlive the test.
    store->SetReport([this](const std::wstring& line) { reports_.push_back(line); });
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
  std::vector<std::wstring> reports_;
};

TEST_F(CookieStoreTest, InitRegistersTheBuildHookThenTheStoreHookAndWithoutAKitStaysOff) {
  auto off = MakeStore(false);
  // Without a kit Init fails and the store has to stay inert: it keeps no cookie, answers with
  // length 0, and neither reads nor creates a file.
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
  // Goes through the registered callbacks rather than the store's methods, which shows that they
  // lead to this store.
  site_.store(L"a", L"1", L"h/", kCookieNow + 60);
  // "Cookie: a=1; " has 13 characters, and the terminating null makes 14.
  EXPECT_EQ(site_.build(L"h/", nullptr, 0), 14);
}

TEST_F(CookieStoreTest, HeaderHoldsTheUnexpiredCookiesOfExactlyThatPathInNameOrder) {
  auto store = MakeStore();
  store->StoreCookie(L"b", L"old", L"a.example/x", kCookieNow + 60);
  store->StoreCookie(L"b", L"2", L"a.example/x", kCookieNow + 60);  // replaces the first record
  // One second ahead is the shortest life that is still sent; the next cookie, expiring at the
  // current second, is not.
  store->StoreCookie(L"a", L"1", L"a.example/x", kCookieNow + 1);
  store->StoreCookie(L"now", L"0", L"a.example/x", kCookieNow);  // expires this very second
  store->StoreCookie(L"c", L"3", L"a.example/x/y", kCookieNow + 60);
  store->StoreCookie(L"d", L"4", L"b.example/x", kCookieNow + 60);
  store->StoreCookie(L"gone", L"5", L"a.example/old", kCookieNow - 1);

  // Paths are compared as exact strings. "a.example/x" does not cover "a.example/x/y", and
  // "A.example/x" is another key, so matching of parent paths and of upper case has to happen
  // before the store is asked.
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
  // The prefix "Cookie: " has 8 characters, plus the null. A positive length is thus no proof that
  // a cookie follows.
  EXPECT_EQ(store->BuildCookie(L"a.example/old", nullptr, 0), 9);
  // The three are "a", "b" and "now": the second "b" replaced the first, and the expired one stays
  // in the map though it is not sent.
  EXPECT_EQ(store->Cookies().at(L"a.example/x").size(), 3u);
  EXPECT_EQ(store->Cookies().at(L"a.example/x").at(L"b").content, L"2");
}

TEST_F(CookieStoreTest, BufferIsFilledOnlyWhenTheWholeAnswerFits) {
  auto store = MakeStore();
  store->StoreCookie(L"a", L"1", L"h/", kCookieNow + 60);  // "Cookie: a=1; " is 13 characters
  const struct {
    std::int32_t size;
    // 13 would hold the text but not its terminating null, so it counts as too small, and so do
    // zero and a negative size.
    bool filled;
  } cases[] = {{14, true}, {13, false}, {1, false}, {0, false}, {-1, false}};
  for (const auto& c : cases) {
    std::wstring buffer(20, L'#');
    // The needed length comes back whether or not the buffer was filled, so a caller can try again
    // with a larger one.
    EXPECT_EQ(store->BuildCookie(L"h/", buffer.data(), c.size), 14) << c.size;
    // A filled buffer holds 13 characters, the null and six untouched marks, 20 in all, so nothing
    // is written past the terminator. When the answer does not fit, not even a part of it is
    // written.
    EXPECT_EQ(buffer, c.filled ? std::wstring(L"Cookie: a=1; ") + L'\0' + L"######" : std::wstring(20, L'#')) << c.size;
  }
  std::wstring untouched(20, L'#');
  // With no cookies for the path the buffer stays as it was, without even a terminator. The caller
  // has to look at the returned 0 before reading it.
  EXPECT_EQ(store->BuildCookie(L"other/", untouched.data(), 20), 0);
  EXPECT_EQ(untouched, std::wstring(20, L'#'));
}

TEST_F(CookieStoreTest, CookiesThatWouldForgeHeaderLinesOrBreakTheFileAreNotStored) {
  auto store = MakeStore();
  // A ';' would end the cookie early and let "b=2" pass for a second one. Control characters are
  // refused wherever they stand, the null, the tab and 0x7F included, and a line break is refused
  // in the path as well.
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
  // The path may hold a ';' because it is not written into the header. Spaces, '=', commas, quotes
  // and accented letters are all fine in the content.
  store->StoreCookie(L"a", L"caf\u00e9 =,\"x\"", L"h/;p", kCookieNow + 60);
  EXPECT_EQ(Header(*store, L"h/;p"), L"Cookie: a=caf\u00e9 =,\"x\"; ");
}

TEST_F(CookieStoreTest, SaveThenLoadInAFreshStoreKeepsEveryCookieWithExpiredAndNonAsciiOnes) {
  auto first = MakeStore();
  // Covers characters beyond ASCII, one beyond the 16-bit range, and the five that XML has to
  // escape.
  first->StoreCookie(L"session", L"\u65e5\u672c \u00e9\u00e8 \U0001F600 <&>'\"", L"a.example/", kCookieNow + 60);
  first->StoreCookie(L"\u00fcser", L"v", L"b.example/d\u00ee r", kCookieNow - 100);
  // The two ends of the signed 64-bit range show that an expiry is written and read back without
  // being narrowed or clamped.
  first->StoreCookie(L"big", L"x", L"a.example/", INT64_MAX);
  first->StoreCookie(L"neg", L"y", L"a.example/", INT64_MIN);
  ASSERT_TRUE(first->Save());
  struct stat status {};
  ASSERT_EQ(::stat(CookieFile().c_str(), &status), 0);
  // Cookies can stand for a login, so the file must be readable and writable by its owner alone.
  // The mask leaves out the bits for the file type.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  auto second = MakeStore();
  // Load replaces the contents and does not merge. Were this cookie to stay, the maps compared
  // below would differ.
  second->StoreCookie(L"replaced", L"by the file", L"c.example/", kCookieNow + 60);
  ASSERT_TRUE(second->Load());
  EXPECT_EQ(second->Cookies(), first->Cookies());
}

TEST_F(CookieStoreTest, FileIsTheHeaderlessWideXmlArchive) {
  auto store = MakeStore();
  store->StoreCookie(L"a", L"1", L"h.example/", 1700000060);
  ASSERT_TRUE(store->Save());
  // Compared byte for byte, down to the empty line at the end. The archive is a map of maps, so
  // the path and the name each appear twice: as the key in "first" and again inside the record.
  // Files written by earlier runs have this form, so a change here would cut users off from their
  // saved cookies.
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

TEST_F(CookieStoreTest, DamagedFileKeepsEveryCookieReadWholeAndDropsForgedOnes) {
  auto writer = MakeStore();
  writer->StoreCookie(L"a", L"1", L"a.example/", kCookieNow + 60);
  writer->StoreCookie(L"b", L"2", L"b.example/", kCookieNow + 60);
  writer->StoreCookie(L"c", L"3", L"b.example/", kCookieNow + 60);
  ASSERT_TRUE(writer->Save());
  const std::string whole = ReadText(CookieFile());
  // Keys are written in order, so everything of a.example comes before this position and both
  // cookies of b.example after it.
  const std::size_t second_path = whole.find("b.example/");
  ASSERT_NE(second_path, std::string::npos);

  // Reading stops at the first damage, and what was complete by then is kept. In the first row "b"
  // had been closed before the cut, while "c" lacks its content and is dropped. In the third row
  // the bad bytes sit in the path itself, so both cookies below it are lost.
  const struct {
    const char* what;
    std::string text;
    std::vector<std::wstring> cookies;  // path + name
  } cases[] = {
      {"cut inside the second path's second cookie",
       whole.substr(0, whole.find("<content>3")),
       {L"a.example/a", L"b.example/b"}},
      {"cut before any path", whole.substr(0, second_path / 4), {}},
      {"bytes that are not UTF-8 in the second path",
       whole.substr(0, second_path) + "\xff\xfe" + whole.substr(second_path),
       {L"a.example/a"}},
      {"not XML", "garbage", {}},
  };
  for (const auto& c : cases) {
    WriteText(CookieFile(), c.text);
    auto reader = MakeStore();
    // Load answers true even for "garbage", so its result does not tell whether the file was
    // whole.
    EXPECT_TRUE(reader->Load()) << c.what;
    std::vector<std::wstring> cookies;
    for (const auto& [path, named] : reader->Cookies()) {
      for (const auto& [name, cookie] : named) cookies.push_back(path + name);
    }
    EXPECT_EQ(cookies, c.cookies) << c.what;
  }

  // A hand-edited file cannot smuggle a line break or ';' into a header.
  std::string forged = whole;
  // "<content>2" has 10 characters, so the old digit is replaced together with its tag.
  forged.replace(forged.find("<content>2"), 10, "<content>2\r\nX: y");
  forged.replace(forged.find("<content>3"), 10, "<content>3;d=4");
  WriteText(CookieFile(), forged);
  auto reader = MakeStore();
  ASSERT_TRUE(reader->Load());
  // Both cookies of this path were forged, so the path itself is missing and not left behind with
  // an empty map.
  EXPECT_EQ(reader->Cookies().count(L"b.example/"), 0u);
  EXPECT_EQ(reader->Cookies().count(L"a.example/"), 1u);
}

// The first 150 KB of a file of 1,097 cookies (an older client's, of no
// bounds): what was read whole before the cut is kept, within the bounds.
TEST_F(CookieStoreTest, TheBeginningOfALargeFileKeepsWhatItHolds) {
  // Filled directly and written with the archive function, because StoreCookie would drop cookies
  // as soon as the bounds were reached.
  HtmLayoutCookieManager::CookieMap many;
  for (int i = 0; i < 1097; ++i) {
    // Starting at 10000 gives every number five digits, so the order of the keys as text is the
    // order of i, and of the expiries too.
    const std::wstring path = L"h" + std::to_wstring(10000 + i) + L".example/";
    many[path][L"c"] = {L"c", std::wstring(60, L'v'), path, kCookieNow + 1000 + i};
  }
  const auto text = kzr::ui_lib::WriteCookieArchive(many);
  ASSERT_TRUE(text);
  const std::string cut = platform::os::Utf8FromWide(*text).substr(0, 150 * 1024);
  // Counts the records that were closed before the cut. The four tabs matter: they mark the end of
  // a cookie's record, while a path's own closing tag has two.
  std::size_t whole = 0;
  for (std::size_t at = cut.find("\t\t\t\t</second>"); at != std::string::npos;
       at = cut.find("\t\t\t\t</second>", at + 1)) {
    ++whole;
  }
  // With fewer whole records the bound would not come into play and the checks below would show
  // nothing.
  ASSERT_GT(whole, client_limits::kMaxCookies);
  WriteText(CookieFile(), cut);
  auto store = MakeStore();
  ASSERT_TRUE(store->Load());
  const auto loaded = store->Cookies();
  // Every path here holds one cookie, so the number of paths is the number of cookies.
  EXPECT_EQ(loaded.size(), client_limits::kMaxCookies);
  // The ones furthest from their expiry: the last ones read.
  EXPECT_EQ(loaded.rbegin()->first, L"h" + std::to_wstring(10000 + whole - 1) + L".example/");
  // If, say, 400 records were whole and the bound were 300, h10100 to h10399 would remain.
  EXPECT_EQ(loaded.begin()->first, L"h" + std::to_wstring(10000 + whole - client_limits::kMaxCookies) + L".example/");
}

TEST_F(CookieStoreTest, PastItsBoundsTheStoreDropsTheCookiesClosestToTheirExpiry) {
  auto store = MakeStore();
  // 150 new cookies on every load, as a hostile host set them: 50 stay, the latest.
  for (int i = 0; i < 150; ++i) {
    // 31536000 seconds are one year. The expiry grows with i, so the lowest numbers are closest to
    // theirs and go first.
    store->StoreCookie(L"n" + std::to_wstring(i), L"v", L"evil.example/", kCookieNow + 31536000 + i);
  }
  const auto named = store->Cookies().at(L"evil.example/");
  EXPECT_EQ(named.size(), client_limits::kMaxCookiesPerHost);
  EXPECT_TRUE(named.contains(L"n149"));
  // The highest of the hundred that had to go: n100 to n149 make up the 50 that stay.
  EXPECT_FALSE(named.contains(L"n99"));
  // A cookie set last stays, though it expires first.
  store->StoreCookie(L"session", L"v", L"evil.example/", kCookieNow + 60);
  // If the newcomer were not spared, a host with a full set of long-lived cookies could no longer
  // set a short-lived one.
  EXPECT_TRUE(store->Cookies().at(L"evil.example/").contains(L"session"));

  // What one host may set makes one header within the bound, on any path of it.
  const std::wstring large(4000, L'x');
  // Another path of the same host, so these count together with the cookies at "/". Each is close
  // to the limit for a single cookie.
  for (int i = 0; i < 3; ++i) store->StoreCookie(L"l" + std::to_wstring(i), large, L"evil.example/p", kCookieNow + 90);
  // The adapter adds the path matching that the store lacks: a request for "/p/x" joins the
  // cookies kept under "/p" and "/", and it is this joined header that has to keep within the
  // bound.
  const auto hooks = AdaptCookieHooks(site_.build, site_.store);
  EXPECT_LE(hooks.build("evil.example", "/p/x", true).size(), client_limits::kMaxCookieHeaderBytes);
  EXPECT_TRUE(store->Cookies().at(L"evil.example/p").contains(L"l2"));
  // One cookie past 4096 bytes is not stored at all.
  store->StoreCookie(L"huge", std::wstring(client_limits::kMaxCookieBytes, L'x'), L"other.example/", kCookieNow + 60);
  EXPECT_FALSE(store->Cookies().contains(L"other.example/"));

  // All hosts together: the bound on the store.
  for (int i = 0; i < 400; ++i) {
    // Two years ahead, later than everything set above, so the earlier cookies are the first to
    // go. One cookie for each host keeps the bound per host out of play.
    store->StoreCookie(L"c", L"v", L"h" + std::to_wstring(i) + L".example/", kCookieNow + 31536000 * 2 + i);
  }
  std::size_t all = 0;
  for (const auto& [path, cookies] : store->Cookies()) all += cookies.size();
  EXPECT_EQ(all, client_limits::kMaxCookies);
  EXPECT_TRUE(store->Cookies().contains(L"h399.example/"));
}

TEST_F(CookieStoreTest, MissingOrEmptyFileLeavesTheStoreAsItIs) {
  // Neither case is an error, as on a first start: Load answers true and the cookie set before it
  // stays.
  for (const bool empty_file : {false, true}) {
    std::filesystem::remove(CookieFile());
    if (empty_file) WriteText(CookieFile(), "");
    auto store = MakeStore();
    store->StoreCookie(L"a", L"1", L"h/", kCookieNow + 60);
    EXPECT_TRUE(store->Load());
    EXPECT_EQ(store->Cookies().size(), 1u);
  }
  // An empty path means there is no folder to use. Init still succeeds, but Load and Save both
  // answer false.
  auto nowhere = std::make_unique<HtmLayoutCookieManager>(
      HtmLayoutCookieManager::Options{&clock_, [] { return std::filesystem::path(); }});
  ASSERT_TRUE(nowhere->Init(&site_, kCookieFilePath));
  EXPECT_FALSE(nowhere->Load());
  EXPECT_FALSE(nowhere->Save());
}

// A cookie file that is not the user's own regular file, or that is past the
// size bound, is neither read nor replaced, and that is told once: a FIFO
// (which would block the start), a link (whose target would go to the
// messaging host as cookies), another user's file, a file too large to read.
// The store works on without saving.
TEST_F(CookieStoreTest, AFileThatIsNotTheUsersOwnIsLeftAlone) {
  // The planted files hold a real archive with a real cookie, so a store that did read one would
  // not come out empty below.
  auto writer = MakeStore();
  writer->StoreCookie(L"secret", L"from-the-link-target", L"h.example/", kCookieNow + 60);
  ASSERT_TRUE(writer->Save());
  const std::string archive = ReadText(CookieFile());
  std::filesystem::remove(CookieFile());
  const std::filesystem::path target = folder_.path() / "elsewhere.xml";

  const struct {
    const char* what;
    std::function<void()> plant;
    bool root_only;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(CookieFile().c_str(), 0600), 0); }, false},
      {"a link",
       [&] {
         WriteText(target, archive);
         std::filesystem::create_symlink(target, CookieFile());
       },
       false},
      {"another user's file",
       [&] {
         WriteText(CookieFile(), archive);
         ASSERT_EQ(::chown(CookieFile().c_str(), 65534, 65534), 0);
       },
       true},
      {"a file past the bound",
       [&] {
         WriteText(CookieFile(), archive);
         // Grows the archive with zero bytes to one byte past the bound, so its size alone is the
         // reason to refuse it.
         std::filesystem::resize_file(CookieFile(), client_limits::kMaxCookieFileBytes + 1);
       },
       false},
  };
  for (const auto& c : cases) {
    // Giving a file to another user needs root, so other users skip this row.
    if (c.root_only && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.what);
    // Clears away what the previous row planted; removing a file that does not exist is no error.
    std::filesystem::remove(CookieFile());
    std::filesystem::remove(target);
    c.plant();
    struct stat before {};
    // lstat describes the link itself where stat would follow it, so a link swapped for a regular
    // file would show as another inode.
    ASSERT_EQ(::lstat(CookieFile().c_str(), &before), 0);
    reports_.clear();
    auto store = MakeStore();
    const auto started = std::chrono::steady_clock::now();
    // A refused file does not make Load fail, although nothing was read. An ordinary blocking open
    // of a FIFO without a writer would wait here.
    EXPECT_TRUE(store->Load());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(store->Cookies().empty());
    store->StoreCookie(L"a", L"1", L"h.example/", kCookieNow + 60);
    EXPECT_EQ(store->BuildCookie(L"h.example/", nullptr, 0), 14) << "the store works in memory";
    EXPECT_FALSE(store->Save());
    struct stat after {};
    ASSERT_EQ(::lstat(CookieFile().c_str(), &after), 0);
    // The inode would change if a new file were renamed into place, the size if the old one were
    // written to.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (std::filesystem::exists(target)) {
      EXPECT_EQ(ReadText(target), archive);
    }
    // Load and Save both met the file, yet there is one line.
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find(L"left alone"), std::wstring::npos);
  }
}

// File writes beyond the size limit fail with EFBIG (root ignores file modes,
// not this limit); the limit is put back when the scope ends.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
    // with an error that Save can handle.
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    // The soft limit alone is lowered, because a process without privileges could not raise the
    // hard limit again.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  // A copy would put the limit back when it was destroyed, while the first object's scope still
  // ran.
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
  // The bound per host drops most of these, but those that remain still add far more than 100
  // bytes of XML.
  for (int i = 0; i < 200; ++i) store->StoreCookie(L"n" + std::to_wstring(i), L"v", L"h/", kCookieNow + 60);
  {
    // The limit holds for the whole process, so the block lifts it before the checks that follow.
    const FileSizeLimit limit(before.size() + 100);
    EXPECT_FALSE(store->Save());
  }
  EXPECT_EQ(ReadText(CookieFile()), before);
  // One entry in the folder: the failed save must not leave a partly written file beside the old
  // one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(CookieFile().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
