// Markup through the kit's parser and serializer: the nesting cap holds at
// every step, <frame> and <caption> survive a serialise-and-parse round trip,
// and markup set into an element obeys the same cap.
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/html_parser.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/virtual_clock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using platform::htmlkit::Document;

std::size_t CountKept(const Document& document) { return document.Root().Select("frame, caption").size(); }

void CheckDepth(const Document& document) {
  if (platform::htmlkit::detail::SubtreeDepth(*document.RootNode()) > document.Budget().depth) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view markup(reinterpret_cast<const char*>(data), size);
  platform::os::VirtualClock clock;
  const auto kit = std::make_shared<platform::htmlkit::Kit>(clock);
  Document document(kit, {});
  document.LoadHtml(markup);
  CheckDepth(document);
  const std::size_t kept = CountKept(document);
  const std::string first = document.Root().OuterHtml();

  document.LoadHtml(first);
  CheckDepth(document);
  if (CountKept(document) != kept) std::abort();

  const auto body = document.Body();
  if (body && body.SetInnerHtml(markup)) CheckDepth(document);
  return 0;
}
