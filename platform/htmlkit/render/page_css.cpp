/*
 * Copies a style sheet rule by rule, leaving out rules whose selector text is too long. Comments
 * go first, because a brace inside one would mislead the search for rule ends. One walk then
 * appends each kept rule to the output and calls itself for the body of an @-rule. A rule that
 * never ends stops the walk, and the text from there on is dropped.
 */
#include "platform/htmlkit/render/page_css.h"

namespace platform::htmlkit {
namespace {

constexpr std::string_view kSpace = " \n\r\t";

std::string WithoutComments(std::string_view css) {
  std::string text;
  text.reserve(css.size());
  for (std::size_t pos = 0; pos < css.size();) {
    const std::size_t open = css.find("/*", pos);
    text.append(css.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos));
    if (open == std::string_view::npos) break;
    const std::size_t close = css.find("*/", open + 2);
    // An unclosed comment swallows the rest of the sheet.
    pos = close == std::string_view::npos ? css.size() : close + 2;
  }
  return text;
}

// The '}' that closes the '{' at `open`, or npos.
std::size_t MatchingClose(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t pos = open; pos < text.size(); ++pos) {
    if (text[pos] == '{') ++depth;
    if (text[pos] == '}' && --depth == 0) return pos;
  }
  return std::string_view::npos;
}

void AppendRules(std::string_view text, std::size_t max_selector_bytes, bool nested, std::string& out, bool& cut) {
  std::size_t pos = text.find_first_not_of(kSpace);
  while (pos != std::string_view::npos && pos < text.size()) {
    if (text[pos] == '@') {
      const std::size_t stop = text.find_first_of("{;", pos);
      if (stop == std::string_view::npos) return;
      std::size_t end = stop;
      if (text[stop] == '{') {
        end = MatchingClose(text, stop);
        if (end == std::string_view::npos) return;
      }
      // An @-rule with a block is dropped when already nested, so AppendRules calls itself at most
      // one level deep; a short one ending in ';' is still copied.
      if (stop - pos > max_selector_bytes || (nested && text[stop] == '{')) {
        cut = true;
      } else if (text[stop] == ';') {
        out.append(text.substr(pos, end - pos + 1)).append("\n");
      } else {
        out.append(text.substr(pos, stop - pos + 1));
        AppendRules(text.substr(stop + 1, end - stop - 1), max_selector_bytes, true, out, cut);
        out.append("}\n");
      }
      pos = text.find_first_not_of(kSpace, end + 1);
      continue;
    }
    const std::size_t open = text.find('{', pos);
    const std::size_t close = text.find('}', pos);
    if (open == std::string_view::npos || close == std::string_view::npos) return;
    // A '}' before the next '{' is a stray one: in "} a{b:c}" it is skipped and a{b:c} is kept.
    if (close > open) {
      if (open - pos > max_selector_bytes) {
        cut = true;
      } else {
        out.append(text.substr(pos, close - pos + 1)).append("\n");
      }
    }
    pos = text.find_first_not_of(kSpace, close + 1);
  }
}

}  // namespace

// `cut` is set to true but not cleared here, so it must be false beforehand to tell about this
// sheet alone.
std::string BoundedStyleSheet(std::string_view css, std::size_t max_selector_bytes, bool& cut) {
  const std::string text = WithoutComments(css);
  std::string out;
  out.reserve(text.size());
  AppendRules(text, max_selector_bytes, false, out, cut);
  return out;
}

}  // namespace platform::htmlkit
