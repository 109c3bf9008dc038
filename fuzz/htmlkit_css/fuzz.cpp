// Style sheets through the kit's own rule parser, then applied to a page:
// every rule kept has a selector that parses and lower-case declaration names,
// and cascading and attaching the behaviors they name never fails.
#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/css_rules.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/virtual_clock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kPage =
    R"(<body><div id="d" class="c"><button>b</button><input><select><option>o</option></select>
<menu><li>i</li></menu><p style="color: red; behavior: checkbox">p</p></div></body>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view css(reinterpret_cast<const char*>(data), size);
  for (const auto& rule : platform::htmlkit::ParseStyleSheet(css)) {
    if (!rule.selector.Valid()) std::abort();
    for (const auto& declaration : rule.declarations) {
      if (declaration.name.empty() || declaration.name != platform::htmlkit::ascii::ToLower(declaration.name)) {
        std::abort();
      }
    }
  }
  platform::os::VirtualClock clock;
  const auto kit = std::make_shared<platform::htmlkit::Kit>(clock);
  platform::htmlkit::Document document(kit, {});
  document.LoadHtml(kPage);
  document.AddStyleSheet(css, {});
  document.Root().SelectFirst("p").SetAttribute("style", css);
  document.Update();
  for (const auto& element : document.Root().Select("*")) {
    static_cast<void>(element.ComputedStyle("behavior"));
    static_cast<void>(element.IsVisible());
    static_cast<void>(element.GetControlType());
  }
  return 0;
}
