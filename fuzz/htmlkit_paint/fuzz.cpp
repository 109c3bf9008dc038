// A page laid out and painted as a window shows it, with every control
// focused and under the pointer in turn: the numbers a page gives its controls
// and lists (text-area columns, a list's start, styled sizes of buttons) never
// break the layout or the painting.
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/render/view.h"
#include "platform/os/virtual_clock.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view markup(reinterpret_cast<const char*>(data), size);
  platform::os::VirtualClock clock;
  const auto kit = std::make_shared<platform::htmlkit::Kit>(clock);
  platform::htmlkit::Document document(kit, {});
  document.LoadHtml(markup);
  platform::htmlkit::View view(document);
  view.SetViewport(kWidth, kHeight);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  const auto paint = [&] {
    cairo_t* cairo = cairo_create(surface);
    view.PaintWithPopups(cairo);
    cairo_destroy(cairo);
  };
  paint();
  for (const auto& control : document.Root().Select("button, input, select, textarea, widget, li")) {
    document.SetFocus(control, true);
    if (const auto box = view.Box(control)) view.MouseMove({box->x + box->width / 2, box->y + box->height / 2}, 0);
    paint();
  }
  cairo_surface_destroy(surface);
  return 0;
}
