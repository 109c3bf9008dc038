/*
 * Runs the real browser engine inside GTK windows and gives tests blocking helpers over its
 * asynchronous answers. The suite's set-up builds the temporary folder, the test certificates, two
 * loopback servers with scripted pages, the application and the page window once, and the tests
 * share them. A test opens a window through OpenBrowser, which leads to CreateBrowserWindow and a
 * recording owner kept in the application's map. The helpers then pump events until a condition
 * holds or the bound runs out. Engine results travel through a shared Pending record that the
 * callback fills and the waiting helper reads.
 */
#include "tests/client/browser/chrome/chrome_gui_fixture.h"

#include "platform/browser/browser_view.h"
#include "platform/os/utf8.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/gui_input/gui_input.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace Veilpath::testing {
namespace {

// The longest one wait may last. A wait ends as soon as its condition holds, so the length is only
// paid when the awaited event stays away.
constexpr auto kPageBound = std::chrono::milliseconds(15000);

}  // namespace

GuiChromeApp::GuiChromeApp(const std::filesystem::path& state, const std::string& ca_file)
    : QvApp(QvAppOptions{nullptr, true, ca_file}),
      QvChromeApp(QvChromeAppParts{std::make_unique<kzr::common_ui::ResourceLoader>(state), nullptr, nullptr}),
      state_(platform::os::WideFromUtf8(state.string())) {}

// The owners go before the engine shuts down. Left to member destruction they would outlive
// CefShutdown, since members are destroyed after this body has run.
GuiChromeApp::~GuiChromeApp() {
  owners.clear();
  CefShutdown();
}

// Starts the engine with the first window and answers an empty ChildWindow when that fails. Only
// the first "{page}" in the URL is replaced, 6 being its length, and empty loading and offline
// pages get built-in ones. The edits are made on a copy, so the caller's parameters stay as they
// were.
ChildWindow GuiChromeApp::CreateBrowserWindow(BrowserWindowParams* params) {
  if (!IsCefInitialized() && !InitializeCef(std::wstring(kQvChromeUserAgent), false)) return {};
  BrowserWindowParams copy = *params;
  if (const auto at = copy.url.find(L"{page}"); at != std::wstring::npos) copy.url.replace(at, 6, page_url);
  if (copy.loading.empty()) copy.loading = "res:loading.htm";
  if (copy.offline.empty()) copy.offline = "res:offline.htm";
  auto owner = std::make_unique<RecordingOwner>(*this, std::move(copy));
  RecordingOwner* made = owner.get();
  // The handle is read before the owner moves into the map, where it is the key. The raw pointer
  // stays valid after the move because the map holds the same object.
  const platform::ui::WindowHandle handle = made->Handle();
  owners[handle] = std::move(owner);
  last_owner_ = made;
  // The page's view destroys the widget: the window goes with it.
  made->CreateWindow([this, handle] {
    // The comparison must come before the erase, which destroys the owner. If a newer window has
    // been made since, last_owner_ names that one and is kept.
    if (last_owner_ == owners[handle].get()) last_owner_ = nullptr;
    owners.erase(handle);
  });
  return ChildWindow{handle, made->HostWidget()};
}

void BrowserGui::SetUpTestSuite() {
  // Without a display app_ stays null, and that is what SetUp tests to skip.
  if (!OpenTestDisplay()) return;
  state_ = std::make_unique<TempFolder>();
  pki_ = std::make_unique<TestPki>();
  https_ = std::make_unique<LoopbackServer>(pki_->Valid());
  http_ = std::make_unique<LoopbackServer>();
  const auto html = [](std::string body) { return ScriptedAnswer{200, std::move(body), "text/html"}; };
  https_->Script("/page.htm", html(R"(<html><body style="margin:0;background:#2060C0">
<script>
window.addEventListener('load', function () {
  app.asyncCall('fromWeb', function (reply) { document.title = 'reply ' + JSON.stringify(reply); }, ['x']);
});
</script></body></html>)"));
  https_->Script("/silent.htm", ScriptedAnswer{200, "", "text/html", {}, ScriptedAnswer::Kind::kStaySilent});
  https_->Script("/evil.htm", html(R"(<html><body><script>
window.addEventListener('load', function () {
  try { QvCommand('evil'); document.title = 'evil sent'; } catch (e) { document.title = 'evil ' + e; }
});
</script></body></html>)"));
  // Tries three ways from a frame to the page's calls and posts the outcomes to the parent, joined
  // in the order tried. If the first two throw and the third does not, the message is "no
  // bridge,no handler,parent".
  https_->Script("/frame.htm", html(R"(<html><body><script>
var tried = [];
try { QvCommand('frame'); tried.push('bridge'); } catch (e) { tried.push('no bridge'); }
try {
  window.webkit.messageHandlers.veilpath.postMessage({name: 'qvCommand', args: ['frame']});
  tried.push('handler');
} catch (e) { tried.push('no handler'); }
try {
  parent.document.dispatchEvent(new CustomEvent('veilpath-call', {detail: '{"name":"qvCommand","args":["frame"]}'}));
  tried.push('parent');
} catch (e) { tried.push('no parent'); }
parent.postMessage(tried.join(','), '*');
</script></body></html>)"));
  app_ = std::make_unique<GuiChromeApp>(state_->path(), pki_->CaFile());
  // The dots are escaped so that they match only dots. The servers' numeric address is friendly
  // here, while the same server reached as "localhost" is not.
  app_->Friendly().SetSource([] { return std::wstring(LR"(127\.0\.0\.1)"); });
  // Must precede the first CreateBrowserWindow, as InitializeCef refuses to start before this
  // call.
  app_->ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  page_ = std::make_unique<PageWindow>();
}

// Takes things down in the reverse order of their making, so the engine is gone before the servers
// it talks to and before the folder that holds its state.
void BrowserGui::TearDownTestSuite() {
  page_.reset();
  app_.reset();
  http_.reset();
  https_.reset();
  pki_.reset();
  state_.reset();
}

void BrowserGui::SetUp() {
  // The skip returns from SetUp at once, so page_, which is null in that case, is not touched
  // below.
  if (app_ == nullptr) GTEST_SKIP() << "no X display with XTest: run under xvfb-run";
  page_->loaded.clear();
}

void BrowserGui::TearDown() {
  for (GtkWidget* window : windows_) gtk_widget_destroy(window);
  windows_.clear();
  window_ = nullptr;
  // The short pump lets events left by the destroyed windows run before the next test. TearDown
  // also runs after a skipped SetUp, hence the null check.
  if (app_ != nullptr) Pump(std::chrono::milliseconds(20));
}

std::string BrowserGui::HttpsUrl(const std::string& host, const std::string& path) const {
  return "https://" + host + ":" + std::to_string(https_->Port()) + path;
}

RecordingOwner& BrowserGui::OpenBrowser(const std::wstring& url, const std::string& loading) {
  BrowserWindowParams params = MakeParams(url, page_->handle);
  params.loading = loading;
  const ChildWindow child = app_->CreateBrowserWindow(&params);
  // at() throws when no owner is registered under the handle, so a window that could not be made
  // ends the test here.
  RecordingOwner& owner = *app_->owners.at(child.handle);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  windows_.push_back(window_);
  gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
  gtk_window_move(GTK_WINDOW(window_), 0, 0);
  gtk_container_add(GTK_CONTAINER(window_), child.widget);
  gtk_widget_show(child.widget);
  gtk_widget_show(window_);
  return owner;
}

void BrowserGui::CloseWindow(GtkWidget* window) {
  // Forgotten first, so that TearDown does not destroy the same widget a second time.
  std::erase(windows_, window);
  if (window_ == window) window_ = nullptr;
  gtk_widget_destroy(window);
}

// Gives the colour as 0xRRGGBB, so the page with background #2060C0 reads as 0x2060C0. A failed
// capture gives 0xFFFFFFFF, which no 24-bit colour can equal.
std::uint32_t BrowserGui::ScreenPixel(GtkWidget* window, int x, int y, const std::string& name) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  if (pixbuf == nullptr) return 0xFFFFFFFF;
  if (const char* folder = std::getenv("VEILPATH_SCREENSHOTS"); folder != nullptr && !name.empty()) {
    gdk_pixbuf_save(pixbuf, (std::string(folder) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
  }
  // Rows may be padded, so the row stride is used instead of width times channels. With a stride
  // of 1200 and 3 channels, pixel (10, 2) starts at byte 2 * 1200 + 10 * 3 = 2430.
  const guchar* pixel =
      gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * gdk_pixbuf_get_n_channels(pixbuf);
  const std::uint32_t rgb =
      static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2];
  g_object_unref(pixbuf);
  return rgb;
}

// Null while the owner has no client or no browser, and also when the browser is not the
// WebKit-backed view.
WebKitWebView* BrowserGui::WebView(RecordingOwner& owner) {
  const auto browser = owner.Client() != nullptr ? owner.Client()->Browser() : nullptr;
  auto* view = dynamic_cast<platform::browser::BrowserView*>(browser.get());
  return view != nullptr ? WEBKIT_WEB_VIEW(view->Widget()) : nullptr;
}

namespace {

// The state an engine callback fills: shared by the waiting test and the
// callback, so that a callback arriving after the test gave up finds it.
template <typename Result>
struct Pending {
  // Kept apart from the result because an empty string or a null surface is also a finished
  // answer.
  bool done = false;
  Result result{};
};

// Puts a shared pointer on the heap so that it fits the engine's single data pointer. Each Hold
// needs exactly one Release, or the record leaks.
template <typename Result>
gpointer Hold(const std::shared_ptr<Pending<Result>>& pending) {
  return new std::shared_ptr<Pending<Result>>(pending);
}

template <typename Result>
std::shared_ptr<Pending<Result>> Release(gpointer data) {
  const std::unique_ptr<std::shared_ptr<Pending<Result>>> held(static_cast<std::shared_ptr<Pending<Result>>*>(data));
  return *held;
}

}  // namespace

// Looks only at the direct child of each top-level window. Freeing the list leaves the widgets
// alone, so the returned views are borrowed.
std::vector<WebKitWebView*> BrowserGui::PopUpViews() {
  std::vector<WebKitWebView*> views;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) views.push_back(WEBKIT_WEB_VIEW(child));
  }
  g_list_free(windows);
  return views;
}

std::string BrowserGui::Evaluate(RecordingOwner& owner, const std::string& code) {
  return Evaluate(WebView(owner), code);
}

std::string BrowserGui::Evaluate(WebKitWebView* view, const std::string& code) {
  if (view == nullptr) return "error: no view";
  const auto answer = std::make_shared<Pending<std::string>>();
  webkit_web_view_evaluate_javascript(
      view, code.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto out = Release<std::string>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A null value comes with the error set, and the error belongs to this callback, as do the
        // text and the value in the other branch.
        if (value == nullptr) {
          out->result = std::string("error: ") + error->message;
          g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          out->result = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        out->done = true;
      },
      Hold(answer));
  if (!PumpUntil([&] { return answer->done; }, kPageBound)) return "error: no answer";
  return answer->result;
}

// Counts over everything the owner has recorded, not from the moment of the call. To wait for a
// second message of the same name, pass 2.
bool BrowserGui::WaitForCall(RecordingOwner& owner, const std::string& name, std::size_t count) {
  return PumpUntil(
      [&] {
        std::size_t seen = 0;
        for (const auto& call : owner.calls) seen += call.name == name ? 1u : 0u;
        return seen >= count;
      },
      kPageBound);
}

bool BrowserGui::WaitForPagesLoaded(std::size_t count) {
  return PumpUntil([&] { return page_->loaded.size() >= count; }, kPageBound);
}

// An owner without a client counts as busy. One that is not loading at the time of the call
// returns at once.
bool BrowserGui::WaitUntilIdle(RecordingOwner& owner) {
  return PumpUntil([&] { return owner.Client() != nullptr && !owner.Client()->IsLoading(); }, kPageBound);
}

std::string BrowserGui::LogText() { return ReadText(state_->path() / "log" / "quorvium.log"); }

// Returns the rows top to bottom, so pixel (x, y) is at y * width + x. On failure the result is
// empty, with width 0 if no surface came.
std::vector<std::uint32_t> BrowserGui::Snapshot(RecordingOwner& owner, const std::string& name, int& width) {
  // Owns the surface inside the shared record, so that one delivered after the wait gave up is
  // still freed when the callback drops the last reference.
  struct SurfaceRef {
    cairo_surface_t* surface = nullptr;
    ~SurfaceRef() {
      if (surface != nullptr) cairo_surface_destroy(surface);
    }
  };
  std::vector<std::uint32_t> pixels;
  width = 0;
  WebKitWebView* view = WebView(owner);
  if (view == nullptr) return pixels;
  const auto shot = std::make_shared<Pending<SurfaceRef>>();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto out = Release<SurfaceRef>(data);
        out->result.surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        out->done = true;
      },
      Hold(shot));
  if (!PumpUntil([&] { return shot->done; }, kPageBound) || shot->result.surface == nullptr) return pixels;
  cairo_surface_t* surface = shot->result.surface;
  if (const char* folder = std::getenv("VEILPATH_SCREENSHOTS")) {
    cairo_surface_write_to_png(surface, (std::string(folder) + "/" + name + ".png").c_str());
  }
  // Cairo needs a flush before the pixel memory is read directly.
  cairo_surface_flush(surface);
  width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    // Drops the top byte, which is alpha or unused: 0xFF2060C0 becomes 0x2060C0.
    for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  return pixels;
}

}  // namespace Veilpath::testing
