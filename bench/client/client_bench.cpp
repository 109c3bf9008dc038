// The client's start: from starting the program to its main window painted
// with the location list from the service, against the HTML kit's first paint
// of the same page from starting a process (the baseline, in the same run).
// The service is a fake one in this process with 50 locations; the children
// run this program with --client or --kit. A display is needed (xvfb-run -a).
//   client_bench [runs]
#include "bench/timing.h"
#include "client/app/core/veilpath_app.h"
#include "client/app/link/service_endpoint.h"
#include "client/browser/resource_module.h"
#include "client/ui_lib/res_loader.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/process.h"
#include "platform/os/utf8.h"
#include "tests/client/app/fixtures/client_harness.h"
#include "tests/client/app/fixtures/fake_tunnel_host.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using Veilpath::bench::Median;

// Both sides use this number: the parent fills the fake service with it and a --client child waits
// for exactly as many entries, so the two have to stay one constant.
constexpr std::size_t kLocations = 50;

// Runs inside a draw handler of a child. The flush is needed because stdout is a pipe here, thus
// fully buffered, and _Exit writes out no stdio buffers. _Exit also skips destructors and exit
// handlers, so a child ends at its first counted paint without a teardown.
void SayPainted() {
  std::puts("painted");
  std::fflush(stdout);
  std::_Exit(0);
}

// The service runs as the process that started this one.
class ParentService final : public IServiceControl {
 public:
  ServiceRunState GetServiceRunState() override { return {kServiceRunning, ::getppid()}; }
};

CVeilpathApp* g_app = nullptr;  // the one client of a --client child, for its draw handler

// Called after each draw of the main window. Early draws may come before the service's answer, so
// a draw counts only when the page holds the whole list and the body's status is "disconnected";
// otherwise the message loop goes on to the next draw. FALSE lets the signal's other handlers run.
gboolean ClientDrawn(GtkWidget*, cairo_t*, gpointer) {
  CVeilpathDialog* dialog = g_app->MainDialog();
  const auto popup = dialog->FindById("popup");
  if (popup && popup.ChildCount() == kLocations &&
      dialog->GetDocument().Body().AttributeOr("status") == "disconnected") {
    SayPainted();
  }
  return FALSE;
}

// Success leaves through SayPainted, so any return from here means that nothing was painted: the
// start failed or the message loop ended first.
int RunClient(const std::string& endpoint, const std::string& user_folder) {
  ClientParts parts;
  parts.user_folder = user_folder;
  parts.session_id = 2;
  // The session goes to the endpoint given on the command line, which is the fake service in the
  // parent process. The string is captured by value, so the callback does not depend on the
  // caller's argument.
  parts.open_session = [endpoint](std::unique_ptr<ipc::ServiceSession>& out) {
    return ipc::ServiceSession::Open(endpoint, kServiceCallLimits, out);
  };
  parts.open_service_control = [] { return std::make_unique<ParentService>(); };
  parts.install_crash_handler = false;
  parts.report = [](const std::wstring&) {};
  parts.deployment = Veilpath::testing::NowhereDeployment();
  parts.signed_config_file = std::filesystem::path(user_folder) / "veilpath.cfg";
  parts.start_program = [](const platform::os::SpawnRequest&) { return false; };
  // The parts keep only a pointer to this store, so it is declared before the app and is destroyed
  // after it.
  kzr::ui_lib::HtmLayoutCookieManager cookies({nullptr, [user_folder] { return std::filesystem::path(user_folder); }});
  parts.cookie_store = &cookies;
  CVeilpathApp app(std::move(parts));
  // Has to be set before the draw handler is connected, since the handler reaches the dialog only
  // through this pointer.
  g_app = &app;
  if (!app.InitInstance()) return 1;
  // Connected "after", so it runs once the widget's own draw code has painted the page.
  g_signal_connect_after(app.MainDialog()->GetWindow()->Widget(), "draw", G_CALLBACK(ClientDrawn), nullptr);
  while (app.PumpMessage()) {
  }
  return 1;
}

gboolean KitDrawn(GtkWidget*, cairo_t*, gpointer) {
  SayPainted();
  return FALSE;
}

// The baseline: the same dialog page in a plain window, with no client or service behind it. The
// exit codes tell a missing display (2) from a missing page (3), but the parent looks only for the
// "painted" line.
int RunKit() {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  const ResLoader page(L"res:DIALOG_VEILPATH", 0);
  if (!page.Found()) return 3;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const auto kit = std::make_shared<platform::htmlkit::Kit>(platform::os::RealClock::Instance());
  // The page's own resources come through the client's resource loader, so loading them is part of
  // the baseline's time too.
  kit->SetDataLoader([](std::string_view url, platform::htmlkit::DataKind kind) {
    return ResourceDataLoader(url, static_cast<int>(kind));
  });
  platform::htmlkit::Document document(kit, platform::htmlkit::DocumentOrigin{});
  document.LoadHtml(page.Text());
  platform::htmlkit::HtmlView view(document);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 380);
  gtk_container_add(GTK_CONTAINER(window), view.Widget());
  // The window draws its children in its own draw handler, so the view is already painted when
  // this one runs.
  g_signal_connect_after(window, "draw", G_CALLBACK(KitDrawn), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}

// Milliseconds from starting a child to its "painted" line; none when it failed.
std::optional<double> PaintedMs(const std::filesystem::path& self, std::vector<std::string> arguments) {
  // Taken before the spawn, so creating the process and loading the program count.
  const auto start = SteadyClock::now();
  auto spawned = platform::os::Process::Spawn({.program = self, .arguments = std::move(arguments)});
  if (!spawned.process) return std::nullopt;
  std::string line;
  std::array<std::byte, 256> buffer{};
  // A read may bring only part of the line, so the pieces are joined before each search: "pain"
  // and then "ted" still match. The 20 seconds limit each read, not the whole wait.
  while (line.find("painted") == std::string::npos) {
    const auto read = spawned.output.ReadFor(buffer, platform::os::Milliseconds(20000));
    if (read.status != platform::os::ReadStatus::kData) break;
    line.append(reinterpret_cast<const char*>(buffer.data()), read.bytes);
  }
  // Read before the child is stopped, so that stopping it is not counted.
  const double elapsed = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
  spawned.process->Terminate(platform::os::Milliseconds(2000), platform::os::RealClock::Instance());
  // The loop also ends on a timeout or a closed pipe, so the text decides whether the time is
  // valid.
  if (line.find("painted") == std::string::npos) {
    std::fprintf(stderr, "a child did not paint: %s\n", line.c_str());
    return std::nullopt;
  }
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--client") == 0) return RunClient(argv[2], argv[3]);
  if (argc == 2 && std::strcmp(argv[1], "--kit") == 0) return RunKit();
  // atoi gives 0 for text that is no number, which becomes 1 run: "12" means 12 runs, "abc" means
  // 1, and no argument means 7.
  const int runs = argc == 2 ? std::max(1, std::atoi(argv[1])) : 7;
  Veilpath::testing::FakeTunnelHost service;
  std::vector<Veilpath::testing::FakeLocation> locations;
  for (std::size_t i = 1; i <= kLocations; ++i) {
    locations.push_back(
        {static_cast<std::int32_t>(i), L"City " + std::to_wstring(i), L"Country - City " + std::to_wstring(i)});
  }
  service.SetLocations(locations);
  Veilpath::testing::TempFolder folder;
  // The children are started from this program's own binary, found wherever it was started from.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<double> client;
  std::vector<double> kit;
  for (int i = 0; i < runs; ++i) {
    // A new folder for each run, so no client finds files that an earlier one saved. Only the
    // parent folder is made here, open to its owner alone.
    const auto user_folder = folder.path() / ("run" + std::to_string(i)) / "veilpath";
    std::filesystem::create_directories(user_folder.parent_path());
    std::filesystem::permissions(user_folder.parent_path(), std::filesystem::perms(0700));
    const auto kit_ms = PaintedMs(self, {"--kit"});
    const auto client_ms = PaintedMs(self, {"--client", service.Endpoint().string(), user_folder.string()});
    // One failed child ends the whole benchmark, so both lists have one figure per run when the
    // medians are taken.
    if (!kit_ms || !client_ms) {
      std::printf("start to the painted main window: not measured (no display? run under xvfb-run -a)\n");
      return 1;
    }
    kit.push_back(*kit_ms);
    client.push_back(*client_ms);
  }
  const double client_ms = Median(client);
  const double kit_ms = Median(kit);
  std::printf(
      "start to the main window painted with %zu locations: %.1f ms = %.2f x the kit's first paint of the "
      "page (%.1f ms), medians of %d runs\n",
      kLocations, client_ms, client_ms / kit_ms, kit_ms, runs);
  return 0;
}
