/*
 * Turns style sheet text into a flat list of rules in source order. ParseStyleSheet first strips
 * comments, then ParseRules walks the text, descending into @media blocks that apply to the screen
 * and skipping other at-rules. Each block body goes through ParseDeclarations, which can also be
 * called on its own. Malformed input raises no error: a bad rule or declaration is dropped, and an
 * unclosed block ends the parsing at that level.
 */
#include "platform/htmlkit/dom/css_rules.h"

#include "platform/htmlkit/dom/ascii.h"

namespace platform::htmlkit {
namespace {

// Bounds for hostile style sheets.
constexpr int kMaxBlockNesting = 16;

std::string WithoutComments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  char quote = 0;
  for (std::size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (quote != 0) {
      out.push_back(c);
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      out.push_back(c);
      continue;
    }
    if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const std::size_t end = css.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// The index just past the block that starts with '{' at `open`, or npos.
std::size_t BlockEnd(std::string_view text, std::size_t open) {
  // `open` must be at a '{', which raises the depth to 1; the brace that brings it back to 0 ends
  // the block. Braces inside quotes do not count.
  int depth = 0;
  char quote = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

void ParseRules(std::string_view text, std::vector<StyleRule>& rules, int nesting) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (ascii::IsSpace(text[pos]) || text[pos] == ';' || text[pos] == '}')) ++pos;
    if (pos >= text.size()) break;
    const std::size_t open = text.find('{', pos);
    if (text[pos] == '@') {
      const std::size_t semicolon = text.find(';', pos);
      // A semicolon ahead of any '{' marks an at-rule without a block. In "@import 'a'; p {}" only
      // the import is skipped, and parsing resumes before "p".
      if (open == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < open)) {
        if (semicolon == std::string_view::npos) break;
        pos = semicolon + 1;  // @import, @charset and the like
        continue;
      }
      const std::size_t end = BlockEnd(text, open);
      const std::string_view prelude = ascii::Trim(text.substr(pos + 1, open - pos - 1));
      if (end == std::string_view::npos) break;
      // The outermost call has nesting 0, so 16 levels of @media are entered and a deeper one is
      // skipped whole. This bounds the recursion.
      if (nesting < kMaxBlockNesting && prelude.size() > 5 &&
          ascii::EqualsIgnoringCase(prelude.substr(0, 5), "media") && MediaAppliesToScreen(prelude.substr(5))) {
        // `end` is just past the '}', so the body is two characters shorter than the span: "{ab}"
        // has open 0 and end 4, giving 2 characters from index 1.
        ParseRules(text.substr(open + 1, end - open - 2), rules, nesting + 1);
      }
      pos = end;
      continue;
    }
    if (open == std::string_view::npos) break;
    const std::size_t end = BlockEnd(text, open);
    if (end == std::string_view::npos) break;
    StyleRule rule;
    rule.selector = Selector::Parse(ascii::Trim(text.substr(pos, open - pos)));
    // An invalid selector costs only its own rule; parsing continues after the block.
    if (rule.selector.Valid()) {
      rule.declarations = ParseDeclarations(text.substr(open + 1, end - open - 2));
      rules.push_back(std::move(rule));
    }
    pos = end;
  }
}

}  // namespace

std::vector<Declaration> ParseDeclarations(std::string_view block) {
  std::vector<Declaration> declarations;
  std::size_t pos = 0;
  while (pos < block.size()) {
    // A declaration ends at a ';' outside quotes and parentheses.
    std::size_t end = pos;
    // In "url(a;b)" the semicolon is inside parentheses and stays part of the value. A stray ')'
    // is ignored, so the count cannot go negative.
    char quote = 0;
    int parens = 0;
    for (; end < block.size(); ++end) {
      const char c = block[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(') {
        ++parens;
      } else if (c == ')' && parens > 0) {
        --parens;
      } else if (c == ';' && parens == 0) {
        break;
      }
    }
    const std::string_view item = block.substr(pos, end - pos);
    // Moved on before the checks below, so that `continue` skips a bad item instead of looping on
    // it.
    pos = end + 1;
    // The first colon splits name from value; later ones, as in a URL, stay in the value.
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    Declaration declaration;
    declaration.name = ascii::ToLower(ascii::Trim(item.substr(0, colon)));
    std::string_view value = ascii::Trim(item.substr(colon + 1));
    // "Red !important" has its '!' at 4, leaving "Red" with the flag set. Any other text after the
    // '!' stays in the value.
    const std::size_t bang = value.rfind('!');
    if (bang != std::string_view::npos && ascii::EqualsIgnoringCase(ascii::Trim(value.substr(bang + 1)), "important")) {
      declaration.important = true;
      value = ascii::Trim(value.substr(0, bang));
    }
    if (declaration.name.empty()) continue;
    declaration.value = std::string(value);
    declarations.push_back(std::move(declaration));
  }
  return declarations;
}

std::vector<StyleRule> ParseStyleSheet(std::string_view css) {
  std::vector<StyleRule> rules;
  // Held in a local because ParseRules works on views into this text.
  const std::string text = WithoutComments(css);
  ParseRules(text, rules, 0);
  return rules;
}

bool MediaAppliesToScreen(std::string_view media) {
  media = ascii::Trim(media);
  if (media.empty()) return true;
  std::size_t pos = 0;
  while (pos <= media.size()) {
    std::size_t comma = media.find(',', pos);
    if (comma == std::string_view::npos) comma = media.size();
    // One matching item is enough: "print, screen and (color)" fails on "print" and succeeds on
    // "screen".
    const std::string_view item = ascii::Trim(media.substr(pos, comma - pos));
    // Only the media type counts; features after "and" are not evaluated.
    const std::string_view type = item.substr(0, item.find(' '));
    if (ascii::EqualsIgnoringCase(type, "screen") || ascii::EqualsIgnoringCase(type, "all")) return true;
    pos = comma + 1;
  }
  return false;
}

}  // namespace platform::htmlkit
