// Figures of the HTML kit, each a ratio to a baseline measured in the same
// run:
// - restyling, laying out and painting the main-window page after a change
//   of its status attribute, against parsing that page;
// - that restyle, and the banner's own, with hostile pages and the worst
//   pages within the remote budget in its banner frame, against the restyle
//   with an empty banner document;
// - the first paint of that page from process start, against the first
//   paint of an empty GTK window (the child processes run this program with
//   --first-paint page|empty; a display is needed, for example xvfb-run -a).
#include "bench/htmlkit/budget_figures.h"
#include "bench/htmlkit/first_paint.h"
#include "bench/timing.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/render/view.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "tests/fixtures/htmlkit/main_window_page.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using platform::htmlkit::Document;
using platform::htmlkit::DocumentOrigin;
using platform::htmlkit::Kit;
using platform::htmlkit::View;
using Veilpath::bench::Median;
using Veilpath::bench::TimeMs;

void RestyleFigure() {
  constexpr int kRuns = 60;
  const auto kit = std::make_shared<Kit>(platform::os::RealClock::Instance());
  const std::string page = Veilpath::testing::MainWindowPage();
  Document document(kit, DocumentOrigin{});
  std::vector<double> parse;
  for (int i = 0; i < kRuns; ++i) parse.push_back(TimeMs([&] { document.LoadHtml(page); }));

  View view(document);
  view.SetViewport(800, 560);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 560);
  cairo_t* cairo = cairo_create(surface);
  const platform::htmlkit::Rect all{0, 0, 800, 560};
  view.Paint(cairo, all);  // fonts and pictures are set up once
  std::vector<double> update;
  for (int i = 0; i < kRuns; ++i) {
    update.push_back(TimeMs([&] {
      document.Body().SetAttribute("status", i % 2 == 0 ? "connected" : "disconnected");
      view.Paint(cairo, all);
    }));
  }
  cairo_destroy(cairo);
  cairo_surface_destroy(surface);
  const double parse_ms = Median(parse);
  const double update_ms = Median(update);
  std::printf("restyle+layout+paint of the main window page: %.2f ms = %.2f x parsing it (%.2f ms), %zu elements\n",
              update_ms, update_ms / parse_ms, parse_ms, document.Root().Select("*").size());
}

// Milliseconds from starting a child to its first-paint line; nullopt when it failed.
std::optional<double> FirstPaintMs(const std::filesystem::path& self, const char* mode) {
  platform::os::SpawnRequest request;
  request.program = self;
  request.arguments = {"--first-paint", mode};
  const auto start = Clock::now();
  auto spawned = platform::os::Process::Spawn(request);
  if (!spawned.process) return std::nullopt;
  std::array<std::byte, 64> buffer{};
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto read = spawned.output.ReadFor(buffer, platform::os::Milliseconds(10000));
    if (read.status != platform::os::ReadStatus::kData) return std::nullopt;
    line.append(reinterpret_cast<const char*>(buffer.data()), read.bytes);
  }
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (line.find("painted") == std::string::npos) return std::nullopt;
  return elapsed;
}

void FirstPaintFigure(const std::filesystem::path& self) {
  constexpr int kRuns = 7;
  std::vector<double> page;
  std::vector<double> empty;
  for (int i = 0; i < kRuns; ++i) {
    const auto empty_ms = FirstPaintMs(self, "empty");
    const auto page_ms = FirstPaintMs(self, "page");
    if (!empty_ms || !page_ms) {
      std::printf("first paint from process start: not measured (no display; run under xvfb-run -a)\n");
      return;
    }
    empty.push_back(*empty_ms);
    page.push_back(*page_ms);
  }
  const double page_ms = Median(page);
  const double empty_ms = Median(empty);
  std::printf("first paint from process start: %.1f ms = %.2f x an empty GTK window's (%.1f ms)\n", page_ms,
              page_ms / empty_ms, empty_ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--first-paint") == 0) {
    return htmlkit_bench::RunFirstPaint(std::strcmp(argv[2], "empty") == 0);
  }
  RestyleFigure();
  htmlkit_bench::BudgetFigures();
  FirstPaintFigure(std::filesystem::canonical("/proc/self/exe"));
  return 0;
}
