// Selectors against a fixed page: a selector that does not parse matches
// nothing, and whatever the selector, Select and Matches agree.
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/selector.h"
#include "platform/os/virtual_clock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Ids, several classes, an attribute value with a space, a hyphenated lang and nested lists and
// tables give different kinds of selector something to match.
constexpr std::string_view kPage = R"(<body id="b" class="x y"><div id="d" a="1" b="two words">
<ul class="list"><li id="l1" name="n">1</li><li>2</li></ul><table><tr><td><span>x</span></td></tr></table>
<widget type="select-dropdown"><option>o</option></widget><frame id="f"><p lang="en-US">p</p></div></body>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view selector(reinterpret_cast<const char*>(data), size);
  platform::os::VirtualClock clock;
  const auto kit = std::make_shared<platform::htmlkit::Kit>(clock);
  platform::htmlkit::Document document(kit, {});
  document.LoadHtml(kPage);
  const auto root = document.Root();
  const auto selected = root.Select(selector);
  // Parsed separately because an empty selection does not tell a bad selector from a valid one
  // that fits nothing here.
  const bool valid = platform::htmlkit::Selector::Parse(selector).Valid();
  if (!valid && (!selected.empty() || root.Matches(selector) || root.SelectFirstIntoFrames(selector))) std::abort();
  for (const auto& element : selected) {
    // Checks one direction: what Select returned must match; elements it left out are not tried.
    if (!element.Matches(selector)) std::abort();
  }
  // The order of the list counts too, as its front must be SelectFirst's answer; the emptiness
  // test comes first because front() needs an element.
  if (!selected.empty() && root.SelectFirst(selector) != selected.front()) std::abort();
  return 0;
}
