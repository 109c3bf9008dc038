// bench/browser: how long the first browser window takes to show its page
// from the engine's start (WebKitGTK's processes started anew) against a
// second window in the running engine, medians of 10 rounds, and the resident
// memory of the engine's processes against the client's own. Each window's
// page runs in a web process of its own: the second window starts one too.
// Run: xvfb-run -a build/bench/browser/browser_bench
#include "bench/timing.h"
#include "platform/os/utf8.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/browser/chrome/chrome_fixture.h"
#include "tests/fixtures/gui_input/gui_input.h"
#include "tests/fixtures/temp_folder.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Veilpath::testing;
using Veilpath::bench::Median;

constexpr int kRounds = 10;

// The resident memory of a process in KiB, shared pages counted in part
// (its proportional set size); 0 when it is gone.
long ResidentKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  return 0;
}

// The engine's processes: this process's children.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// One browser window in a top-level window; false when its page did not load.
class BenchWindow {
 public:
  BenchWindow(ChromeTestApp& app, PageWindow& page) : owner_(app, MakeParams(L"res:page.htm", page.handle)) {
    owner_.CreateWindow();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_container_add(GTK_CONTAINER(window_), owner_.HostWidget());
    gtk_widget_show_all(window_);
  }
  ~BenchWindow() { gtk_widget_destroy(window_); }

 private:
  RecordingOwner owner_;
  GtkWidget* window_;
};

}  // namespace

int main() {
  if (!OpenTestDisplay()) {
    std::fprintf(stderr, "browser_bench: no X display (run under xvfb-run)\n");
    return 1;
  }
  const TempFolder state;
  platform::os::VirtualClock clock;
  ChromeTestApp app(clock, state.path(), platform::browser::MakeBrowserEngine());
  app.data_folder = platform::os::WideFromUtf8(state.path().string());
  app.ExecuteSubProcess(&kzr::common_ui::ProgramModule());
  PageWindow page;
  const auto loaded = [&](std::size_t count) {
    return PumpUntil([&] { return page.loaded.size() >= count; }, std::chrono::milliseconds(30000));
  };

  std::vector<double> cold;
  std::vector<double> warm;
  std::vector<double> engine_kib;
  std::vector<double> client_kib;
  for (int round = 0; round < kRounds; ++round) {
    page.loaded.clear();
    const auto start = std::chrono::steady_clock::now();
    if (!app.InitializeCef(L"bench", false)) return 1;
    {
      BenchWindow first(app, page);
      if (!loaded(1)) return 1;
      const auto first_shown = std::chrono::steady_clock::now();
      BenchWindow second(app, page);
      if (!loaded(2)) return 1;
      const auto second_shown = std::chrono::steady_clock::now();
      cold.push_back(std::chrono::duration<double, std::milli>(first_shown - start).count());
      warm.push_back(std::chrono::duration<double, std::milli>(second_shown - first_shown).count());
      long engine = 0;
      for (const pid_t child : Children()) engine += ResidentKiB(child);
      engine_kib.push_back(static_cast<double>(engine));
      client_kib.push_back(static_cast<double>(ResidentKiB(::getpid())));
    }
    app.CefShutdown();
    // The engine's processes end with its context.
    PumpUntil([] { return Children().empty(); }, std::chrono::milliseconds(10000));
  }
  const double cold_ms = Median(cold);
  const double warm_ms = Median(warm);
  std::printf("browser: first window, engine start to page loaded (new processes): median %.1f ms of %d\n", cold_ms,
              kRounds);
  std::printf("browser: second window, page loaded in the running engine:           median %.1f ms of %d\n", warm_ms,
              kRounds);
  std::printf("browser: ratio first / second: %.2f\n", cold_ms / warm_ms);
  const double engine_mib = Median(engine_kib) / 1024;
  const double client_mib = Median(client_kib) / 1024;
  std::printf("browser: memory (PSS) with two windows, engine processes %.1f MiB, client %.1f MiB, ratio %.2f\n",
              engine_mib, client_mib, engine_mib / client_mib);
  return 0;
}
