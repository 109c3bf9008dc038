/*
 * Builds two windows that differ only in the page in their banner frame, and times how long both
 * take to restyle and paint. BudgetFigures hands every page to Measure, which alternates the runs
 * and divides the medians by that of the window with the empty banner. Fonts and pictures are set
 * up by a first paint outside the timing, so the figures compare repeated work alone. The results
 * are ratios and go to standard output; no limit is checked here.
 */
#include "bench/htmlkit/budget_figures.h"

#include "bench/timing.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/render/view.h"
#include "platform/os/clock.h"
#include "tests/fixtures/htmlkit/hostile_pages.h"
#include "tests/fixtures/htmlkit/main_window_page.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace htmlkit_bench {
namespace {

using platform::htmlkit::Document;
using platform::htmlkit::DocumentOrigin;
using platform::htmlkit::kRemoteBudget;
using Veilpath::bench::Median;
using Veilpath::bench::TimeMs;
using Veilpath::testing::HostilePage;

std::string Repeat(const std::string& part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Pages that fill the remote budget in the shapes that cost most.
std::vector<HostilePage> WorstWithinTheBudget() {
  // Needs a budget of at least 24 elements, or the subtraction wraps round to a huge count. The
  // cells are split over three copies of the inner table, so the page has at most `cells` inner
  // cells of three words.
  const std::size_t cells = kRemoteBudget.elements / 3 - 8;
  const std::string inner = "<table><tr>" + Repeat("<td>ab cd ef</td>", cells / 3) + "</tr></table>";
  std::string selectors;
  // No element of the page has a class .q0, .q1 and so on, so a selector that matches a span on
  // its right side finds no ancestor to stop at and must look through the whole chain.
  for (std::size_t i = 0; i < kRemoteBudget.selectors; ++i) selectors += ".q" + std::to_string(i) + " span{color:red}";
  // The divs are never closed, so all the spans that follow sit inside the deepest one. Divs and
  // spans together come to 8 fewer than the element budget.
  const std::size_t deep = kRemoteBudget.depth - 3;
  return {
      {"tables two deep, full of words",
       "<table><tr><td>" + inner + "</td><td>" + inner + "</td><td>" + inner + "</td></tr></table>"},
      {"every selector searching every ancestor", "<style>" + selectors + "</style>" + Repeat("<div>", deep) +
                                                      Repeat("<span>ab</span>", kRemoteBudget.elements - deep - 8)},
      {"words only", Repeat("a ", kRemoteBudget.words)},
      {"one long word", std::string(kRemoteBudget.markup_bytes, 'w')},
      {"floating inline blocks",
       Repeat("<span style='display:inline-block;float:left'>ab</span>", kRemoteBudget.elements - 8)},
  };
}

// The main-window page with a page from the network in its banner frame,
// painted once so that fonts and pictures are set up.
class BannerWindow {
 public:
  // The banner must be loaded before its frame's document can be fetched, and the view is made
  // once both documents are in place.
  explicit BannerWindow(const std::string& page)
      : kit_(std::make_shared<platform::htmlkit::Kit>(platform::os::RealClock::Instance())),
        document_(kit_, DocumentOrigin{}),
        surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 560)),
        cairo_(cairo_create(surface_)) {
    // Drops the kit's reports, so that they do not mix with the printed figures.
    kit_->SetReportSink([](std::string_view) {});
    document_.LoadHtml(Veilpath::testing::MainWindowPage());
    const auto banner = document_.Root().SelectFirst("#banner");
    document_.LoadFrame(banner, page, DocumentOrigin{DocumentOrigin::Kind::kRemote, "https://bench.invalid/"});
    frame_ = banner.FrameDocument();
    view_ = std::make_unique<platform::htmlkit::View>(document_);
    view_->SetViewport(800, 560);
    view_->Paint(cairo_, kAll);
  }
  ~BannerWindow() {
    // The view goes first, while the cairo context and surface it painted on still exist.
    view_.reset();
    cairo_destroy(cairo_);
    cairo_surface_destroy(surface_);
  }
  BannerWindow(const BannerWindow&) = delete;
  BannerWindow& operator=(const BannerWindow&) = delete;

  // The window's restyle after a status change.
  double Restyle(int run) {
    return TimeMs([&] {
      // Successive runs set different values, so the attribute changes from one run to the next
      // and the paint has new styles to work out.
      document_.Body().SetAttribute("status", run % 2 == 0 ? "connected" : "disconnected");
      view_->Paint(cairo_, kAll);
    });
  }
  // The banner's restyle after a change of its own document.
  double BannerRestyle(int run) {
    return TimeMs([&] {
      frame_->Body().SetAttribute("class", run % 2 == 0 ? "a" : "b");
      // Paints the whole window through the outer view, as Restyle does, so both times cover the
      // same area.
      view_->Paint(cairo_, kAll);
    });
  }

 private:
  static constexpr platform::htmlkit::Rect kAll{0, 0, 800, 560};
  std::shared_ptr<platform::htmlkit::Kit> kit_;
  Document document_;
  // Points at the document of the banner frame and does not own it.
  Document* frame_ = nullptr;
  std::unique_ptr<platform::htmlkit::View> view_;
  // Must stay declared before cairo_: members are initialised in this order, and cairo_create
  // reads surface_.
  cairo_surface_t* surface_;
  cairo_t* cairo_;
};

// Multiples of the empty window's median: 6 ms against 4 ms gives 1.5.
struct Ratios {
  double restyle = 0;  // the window's restyle with the page, against it with an empty banner document
  double banner = 0;   // the banner's own restyle with the page, against the same
};

// Runs alternate between the two windows, so that the load of the machine
// weighs on both alike.
Ratios Measure(const std::string& page) {
  // An odd count, so the median is one measured run, the 16th of 31 in order.
  constexpr int kRuns = 31;
  BannerWindow empty("");
  BannerWindow hostile(page);
  std::vector<double> baseline;
  std::vector<double> restyle;
  std::vector<double> banner;
  for (int run = 0; run < kRuns; ++run) {
    baseline.push_back(empty.Restyle(run));
    restyle.push_back(hostile.Restyle(run));
    banner.push_back(hostile.BannerRestyle(run));
  }
  const double base = Median(baseline);
  // Both figures share one divisor, the main window's restyle with the empty banner, so the
  // banner's figure is not relative to an empty banner's own restyle.
  return Ratios{Median(restyle) / base, Median(banner) / base};
}

}  // namespace

void BudgetFigures() {
  std::printf("with a page from the network in the banner, against an empty banner document (same runs):\n");
  Ratios worst;
  const auto report = [&](const char* kind, const HostilePage& page) {
    const Ratios ratios = Measure(page.markup);
    std::printf("  %s %-42s main window restyle %5.2f x; banner restyle %5.2f x\n", kind, page.name.c_str(),
                ratios.restyle, ratios.banner);
    // The two maxima are kept apart, so the last line may join figures of two different pages.
    // They start at 0, so the first page replaces them.
    worst.restyle = std::max(worst.restyle, ratios.restyle);
    worst.banner = std::max(worst.banner, ratios.banner);
  };
  for (const auto& page : Veilpath::testing::HostilePages()) report("hostile", page);
  for (const auto& page : WorstWithinTheBudget()) report("budget ", page);
  std::printf("worst page in the banner: main window restyle %.2f x, banner restyle %.2f x the main window's\n",
              worst.restyle, worst.banner);
}

}  // namespace htmlkit_bench
