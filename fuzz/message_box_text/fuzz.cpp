// Texts a message box shows (validation messages, which may come from a
// remote page) and values a count-down dialog gathers: the text put into a
// page adds no element but one line break per line feed and the break
// points of overlong words, and keeps every character as text; each gathered value reads back exactly, so no value can
// end its field or forge another.
#include "client/ui_lib/qv_htm_dlg_count_down.h"
#include "client/ui_lib/qv_htm_message_box.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/utf8.h"
#include "platform/os/virtual_clock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

platform::htmlkit::Document& FreshDocument() {
  static platform::os::VirtualClock clock;
  static auto kit = std::make_shared<platform::htmlkit::Kit>(clock);
  static std::unique_ptr<platform::htmlkit::Document> document;
  document = std::make_unique<platform::htmlkit::Document>(kit, platform::htmlkit::DocumentOrigin{});
  return *document;
}

// The gathered text read back: id="value"; with \" and \\ escapes.
std::vector<std::string> ReadGathered(std::string_view text) {
  std::vector<std::string> values;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("=\"", at);
    if (open == std::string_view::npos) std::abort();
    std::string value;
    std::size_t i = open + 2;
    for (; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
      if (i >= text.size()) std::abort();
      value += text[i];
    }
    if (i + 1 >= text.size() || text[i + 1] != ';') std::abort();
    values.push_back(value);
    at = i + 2;
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring text = platform::os::WideFromUtf8(bytes);
  const MessageBoxTexts split = SplitMessageBoxTitle(L"", text);
  if (split.title.find(L'\t') != std::wstring::npos) std::abort();

  const std::string markup = MessageBoxTextMarkup(split.text);
  platform::htmlkit::Document& document = FreshDocument();
  document.LoadHtml("<body><div id=text></div></body>");
  const platform::htmlkit::Element holder = document.Root().SelectFirst("#text");
  holder.SetInnerHtml(markup);
  const auto lines = static_cast<std::size_t>(std::count(split.text.begin(), split.text.end(), L'\n'));
  std::size_t breaks = 0;
  for (const auto& element : holder.Select("*")) {
    if (element.Tag() == "br") {
      ++breaks;
    } else if (element.Tag() != "wbr") {
      std::abort();
    }
  }
  if (breaks != lines) std::abort();

  // Values of fields, split at 0x01.
  std::vector<std::string> values;
  std::string page = "<body>";
  std::size_t start = 0;
  while (start <= bytes.size() && values.size() < 8) {
    const std::size_t end = std::min(bytes.find('\x01', start), bytes.size());
    values.emplace_back(bytes.substr(start, end - start));
    page += "<input class=getval id=v" + std::to_string(values.size()) + ">";
    start = end + 1;
  }
  platform::htmlkit::Document& form = FreshDocument();
  form.LoadHtml(page + "</body>");
  const auto inputs = form.Root().Select(".getval");
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < inputs.size() && i < values.size(); ++i) {
    inputs[i].SetValue(platform::htmlkit::Value(values[i]));
    const std::string stored = inputs[i].GetValue().ToText();
    if (!stored.empty()) expected.push_back(stored);
  }
  if (ReadGathered(GatherValues(form.Root())) != expected) std::abort();
  return 0;
}
