// Markup from the network through the kit's parser, serializer and layout:
// the document keeps within its budget at every step (elements, attributes,
// nesting), <frame> and <caption> survive a serialise-and-parse round trip,
// markup set into an element obeys the same budget, and what was parsed is
// laid out and painted on an image surface, so that a page that is slow or
// blows up memory shows as a time-out or an RSS finding.
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/html_parser.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/view.h"
#include "platform/os/virtual_clock.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using platform::htmlkit::Document;
using platform::htmlkit::DocumentOrigin;

std::size_t CountKept(const Document& document) { return document.Root().Select("frame, caption").size(); }

void CheckBudget(const Document& document) {
  const auto& budget = document.Budget();
  const auto& root = *document.RootNode();
  if (platform::htmlkit::detail::SubtreeDepth(root) > budget.depth) std::abort();
  // head and body are added to an empty parse
  if (platform::htmlkit::detail::SubtreeElements(root) > budget.elements + 2) std::abort();
  if (document.ElementCount() != platform::htmlkit::detail::SubtreeElements(root)) std::abort();
  std::vector<const platform::htmlkit::detail::Node*> stack{&root};
  while (!stack.empty()) {
    const auto* node = stack.back();
    stack.pop_back();
    if (node->attributes.List().size() > budget.attributes) std::abort();
    for (const auto& child : node->children) stack.push_back(child.get());
  }
}

void LayOutAndPaint(Document& document) {
  platform::htmlkit::View view(document);
  view.SetViewport(320, 240);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 240);
  cairo_t* cairo = cairo_create(surface);
  view.PaintWithPopups(cairo);
  view.MinWidth();
  cairo_destroy(cairo);
  cairo_surface_destroy(surface);
}

bool cut = false;  // a cap was reported

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::os::VirtualClock clock;
  static const auto kit = [] {
    auto made = std::make_shared<platform::htmlkit::Kit>(clock);
    made->SetReportSink([](std::string_view) { cut = true; });
    return made;
  }();
  const std::string_view markup(reinterpret_cast<const char*>(data), size);
  Document document(kit, DocumentOrigin{DocumentOrigin::Kind::kRemote, "https://fuzz.invalid/"});
  document.LoadHtml(markup);
  CheckBudget(document);
  LayOutAndPaint(document);
  const std::size_t kept = CountKept(document);
  const std::string first = document.Root().OuterHtml();

  // What a cap left out on the second parse need not match.
  cut = false;
  document.LoadHtml(first);
  CheckBudget(document);
  if (!cut && CountKept(document) != kept) std::abort();

  const auto body = document.Body();
  if (body && body.SetInnerHtml(markup)) CheckBudget(document);
  return 0;
}
