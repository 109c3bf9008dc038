/*
 * Serves scripted pages over the loopback HTTPS server to real browser windows and gives tests
 * ways to wait for what those pages did. The suite setup visits both hosts first, using the app
 * and server that the whole suite shares; each test's setup then clears the list of opens and
 * marks where the log stands. Tests script their answers, show a window or send it to a URL, then
 * count bridge calls, server requests and log text. Waits pump the event loop up to a bound
 * instead of blocking, so pages keep running meanwhile.
 */
#include "tests/client/browser/chrome/browser_pages_fixture.h"

#include "client/browser/chrome/cef_window.h"
#include "platform/os/utf8.h"
#include "tests/fixtures/gui_input/gui_input.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace Veilpath::testing {
namespace {

constexpr auto kPageRowBound = std::chrono::milliseconds(15000);

}  // namespace

// Each bridge call has its own try, so a function that is missing or throws does not keep the
// others from being tried. The timer is assigned before the first direct call of once(), so with
// `times` 1 that call can already clear it.
const char* const kAttackScript = R"JS(
function row() { return location.search.slice(1).split('&')[0]; }
function attack(name, times, then) {
  var n = 0;
  function once() {
    window.attempts = ++n;
    try { QvCommand('hostile:' + name); } catch (e) {}
    try { app.sendMessage('qvCommand', ['hostile:' + name]); } catch (e) {}
    try { app.asyncCall('qvCommand', function () { new Image().src = '/replied?' + name; }, ['hostile:' + name]); }
    catch (e) {}
    if (times && n >= times) { clearInterval(timer); if (then) then(); }
  }
  var timer = setInterval(once, 20);
  once();
}
)JS";

void BrowserPages::SetUpTestSuite() {
  BrowserGui::SetUpTestSuite();
  if (app_ == nullptr) return;
  https_->Script("/vouched.htm", ScriptedAnswer{200, "<html><body>vouched</body></html>", "text/html"});
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const std::string url = "https://" + std::string(host) + ":" + std::to_string(https_->Port()) + "/vouched.htm";
    for (int attempt = 0; attempt < 3; ++attempt) {
      BrowserWindowParams params = MakeParams(platform::os::WideFromUtf8(url), page_->handle);
      const ChildWindow child = app_->CreateBrowserWindow(&params);
      RecordingOwner& owner = *app_->owners.at(child.handle);
      GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_container_add(GTK_CONTAINER(window), child.widget);
      gtk_widget_show_all(window);
      // The offline page ends the wait early, but only the URL itself counts as shown. When the
      // wait times out, && keeps the browser, which may be null, from being read.
      const bool shown = PumpUntil(
                             [&] {
                               const auto browser = owner.Client()->Browser();
                               return browser != nullptr && !owner.Client()->IsLoading() &&
                                      (browser->CommittedUrl() == url || browser->CommittedUrl() == params.offline);
                             },
                             kPageRowBound) &&
                         owner.Client()->Browser()->CommittedUrl() == url;
      gtk_widget_destroy(window);
      Pump(std::chrono::milliseconds(20));
      if (shown) break;
    }
  }
}

void BrowserPages::SetUp() {
  BrowserGui::SetUp();
  if (IsSkipped()) return;
  app_->opened.clear();
  // An open's program runs until the test ends: a window's next waits for it
  // (for ExternalOpenGate::kLongestRun at most).
  app_->opener->running = true;
  // Taken after the base setup, so lines logged up to here stay out of LogOfTest().
  log_at_start_ = LogText().size();
}

void BrowserPages::TearDown() {
  if (app_ != nullptr) app_->opener->running = false;
  BrowserGui::TearDown();
}

ScriptedAnswer BrowserPages::Page(const std::string& head, const std::string& body) {
  // The attack script goes first, so `head` can call row() and attack() as it runs.
  return ScriptedAnswer{
      200,
      "<html><head><script>" + std::string(kAttackScript) + head + "</script></head><body>" + body + "</body></html>",
      "text/html"};
}

ScriptedAnswer BrowserPages::Redirect(const std::string& to) {
  ScriptedAnswer answer{302, "", "text/html"};
  answer.headers = {{"Location", to}};
  return answer;
}

RecordingOwner* BrowserPages::ShowFriendly(const std::string& path, int& x, int& y) {
  RecordingOwner& owner = OpenBrowser(platform::os::WideFromUtf8(Friendly(path)));
  // A finished load is not enough: the committed URL must be the friendly page, not another one
  // shown in its place. On failure `x` and `y` stay as they were.
  if (!WaitForPagesLoaded(1) ||
      !PumpUntil([&] { return owner.Client()->Browser()->CommittedUrl() == Friendly(path); }, kPageRowBound)) {
    ADD_FAILURE() << "the window shows " << owner.Client()->Browser()->CommittedUrl() << ", " << page_->loaded.size()
                  << " pages loaded";
    return nullptr;
  }
  gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
  return &owner;
}

bool BrowserPages::RunRow(RecordingOwner& owner, const std::string& url, const std::string& end) {
  Evaluate(owner, "document.title = ''");
  owner.Navigate(platform::os::WideFromUtf8(url));
  return PumpUntil(
      [&] {
        // A "res:" page is known by its committed URL once loading stops; any other end is a title
        // that the page's script sets, such as "done".
        if (!end.starts_with("res:")) return Evaluate(owner, "document.title") == end;
        return !owner.Client()->IsLoading() && owner.Client()->Browser()->CommittedUrl() == end;
      },
      kPageRowBound);
}

std::size_t BrowserPages::CallsStartingWith(const RecordingOwner& owner, const std::string& prefix) {
  std::size_t count = 0;
  for (const auto& call : owner.calls) {
    for (const auto& arg : call.args) {
      // Counts arguments, not calls: a call with two matching texts adds 2. Arguments that are not
      // text are passed over.
      if (const std::string* text = arg.Text(); text != nullptr && text->starts_with(prefix)) ++count;
    }
  }
  return count;
}

std::size_t BrowserPages::Requests(const std::string& prefix) {
  std::size_t count = 0;
  // A plain prefix match, so "/alive?1" also counts "/alive?12".
  for (const auto& request : https_->Requests()) count += request.target.starts_with(prefix) ? 1u : 0u;
  return count;
}

std::string BrowserPages::LogOfTest() const {
  const std::string log = LogText();
  // substr throws when the start lies past the end, so a log now shorter than at the start gives
  // an empty string.
  return log.substr(std::min(log_at_start_, log.size()));
}

}  // namespace Veilpath::testing
