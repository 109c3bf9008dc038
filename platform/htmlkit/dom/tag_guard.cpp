#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/html_parser.h"

#include <array>
#include <vector>

namespace platform::htmlkit::detail {
namespace {

constexpr std::string_view kGuardPrefix = "htmlkit-";
constexpr std::array<std::string_view, 5> kRawText = {"script", "style", "textarea", "title", "xmp"};
constexpr std::array<std::string_view, 15> kVoid = {"area", "base", "br",    "col",    "embed", "hr",  "img",   "input",
                                                    "link", "meta", "param", "source", "track", "wbr", "keygen"};
// Start tags that close an open element of the same family first.
constexpr std::array<std::string_view, 9> kSelfClosingFamilies = {"li", "p",  "option", "dt",      "dd",
                                                                  "tr", "td", "th",     "optgroup"};
// The HTML5 tree builder takes time that grows with the square of the nesting
// depth; start tags that would nest deeper than this are left out (their
// content stays). The estimate follows open and end tags, so it only ever
// overstates the depth the tree builder sees.
constexpr std::size_t kMaxScanDepth = 512;

bool IsOneOf(std::string_view name, const auto& list) {
  for (const std::string_view entry : list) {
    if (entry == name) return true;
  }
  return false;
}

bool IsCell(std::string_view name) { return name == "td" || name == "th"; }

// The open elements as far as a tag scan can tell.
class OpenElements {
 public:
  // False when the start tag is to be left out.
  bool Open(const std::string& name) {
    if (IsOneOf(name, kVoid)) return true;
    if (!stack_.empty()) {
      if (IsCell(name) && IsCell(stack_.back())) stack_.pop_back();
      if (name == "tr") {
        while (!stack_.empty() && IsCell(stack_.back())) stack_.pop_back();
      }
      if (!stack_.empty() && stack_.back() == name && IsOneOf(name, kSelfClosingFamilies)) stack_.pop_back();
    }
    if (stack_.size() >= kMaxScanDepth) return false;
    stack_.push_back(name);
    return true;
  }

  void Close(const std::string& name) {
    for (std::size_t index = stack_.size(); index > 0; --index) {
      if (stack_[index - 1] == name) {
        stack_.resize(index - 1);
        return;
      }
    }
  }

 private:
  std::vector<std::string> stack_;
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A tag read as the HTML tokenizer reads its attributes. A quote opens a value
// only right after '=' (so a '>' inside it does not end the tag); anywhere
// else it is an ordinary character.
struct TagScan {
  std::size_t end = 0;       // just past the '>' that ends the tag, or the end of the markup
  std::size_t kept_end = 0;  // where the attributes to keep end
  bool closed = false;       // ended by '>'
  bool self_closing = false;
  bool cut = false;  // attributes past the cap were left out
};

TagScan ScanTag(std::string_view html, std::size_t pos, std::size_t max_attributes) {
  enum class State { kBeforeName, kName, kAfterName, kBeforeValue, kUnquoted, kAfterQuoted, kSlash };
  TagScan scan;
  scan.kept_end = SIZE_MAX;
  std::size_t count = 0;
  State state = State::kBeforeName;
  const auto start_attribute = [&](std::size_t at) {
    if (++count > max_attributes && scan.kept_end == SIZE_MAX) {
      scan.kept_end = at;
      scan.cut = true;
    }
    state = State::kName;
  };
  for (; pos < html.size(); ++pos) {
    const char c = html[pos];
    const bool space = ascii::IsSpace(c);
    if (c == '>') {
      scan.self_closing = state == State::kSlash;
      scan.closed = true;
      if (scan.kept_end == SIZE_MAX) scan.kept_end = scan.self_closing ? pos - 1 : pos;
      scan.end = pos + 1;
      return scan;
    }
    switch (state) {
      case State::kSlash:
      case State::kBeforeName:
      case State::kAfterQuoted:
        if (c == '/') {
          state = State::kSlash;
        } else if (!space) {
          start_attribute(pos);
        } else {
          state = State::kBeforeName;
        }
        break;
      case State::kName:
        if (space) state = State::kAfterName;
        if (c == '/') state = State::kSlash;
        if (c == '=') state = State::kBeforeValue;
        break;
      case State::kAfterName:
        if (c == '/') {
          state = State::kSlash;
        } else if (c == '=') {
          state = State::kBeforeValue;
        } else if (!space) {
          start_attribute(pos);
        }
        break;
      case State::kBeforeValue:
        if (c == '"' || c == '\'') {
          const std::size_t close = html.find(c, pos + 1);
          pos = close == std::string_view::npos ? html.size() - 1 : close;
          state = State::kAfterQuoted;
        } else if (!space) {
          state = State::kUnquoted;
        }
        break;
      case State::kUnquoted:
        if (space) state = State::kBeforeName;
        break;
    }
  }
  scan.end = html.size();
  if (scan.kept_end == SIZE_MAX) scan.kept_end = html.size();
  return scan;
}

// The start of "</name" (any case) at or after `pos`, or the end.
std::size_t FindEndTag(std::string_view html, std::size_t pos, std::string_view name) {
  for (;;) {
    pos = html.find("</", pos);
    if (pos == std::string_view::npos) return html.size();
    const std::string_view rest = html.substr(pos + 2);
    if (rest.size() >= name.size() && ascii::EqualsIgnoringCase(rest.substr(0, name.size()), name) &&
        (rest.size() == name.size() || ascii::IsSpace(rest[name.size()]) || rest[name.size()] == '/' ||
         rest[name.size()] == '>')) {
      return pos;
    }
    pos += 2;
  }
}

}  // namespace

std::string GuardTags(std::string_view html, std::size_t max_attributes, bool* attributes_cut) {
  std::string out;
  out.reserve(html.size() + 64);
  std::size_t pos = 0;
  bool after_table_start = false;  // the last tag was a <table> start tag
  std::vector<bool> captions;      // open captions, true where renamed
  OpenElements open_elements;
  while (pos < html.size()) {
    const std::size_t open = html.find('<', pos);
    if (open == std::string_view::npos) {
      out.append(html.substr(pos));
      break;
    }
    out.append(html.substr(pos, open - pos));
    const std::string_view rest = html.substr(open);
    if (rest.starts_with("<!--")) {
      const std::size_t close = html.find("-->", open + 4);
      const std::size_t end = close == std::string_view::npos ? html.size() : close + 3;
      out.append(html.substr(open, end - open));
      pos = end;
      continue;
    }
    const bool closing = rest.size() > 1 && rest[1] == '/';
    const std::size_t name_start = open + (closing ? 2 : 1);
    if (rest.starts_with("<!") || rest.starts_with("<?") || name_start >= html.size() || !IsLetter(html[name_start])) {
      if (rest.starts_with("<!") || rest.starts_with("<?")) {
        // A bogus comment ends at the first '>', quotes or not.
        const std::size_t close = html.find('>', open + 2);
        const std::size_t end = close == std::string_view::npos ? html.size() : close + 1;
        out.append(html.substr(open, end - open));
        pos = end;
      } else {
        out.push_back('<');
        pos = open + 1;
      }
      continue;
    }
    // As the HTML tokenizer reads it: up to a space, '/' or '>'.
    std::size_t name_end = name_start;
    while (name_end < html.size() && !ascii::IsSpace(html[name_end]) && html[name_end] != '/' &&
           html[name_end] != '>') {
      ++name_end;
    }
    const std::string name = ascii::ToLower(html.substr(name_start, name_end - name_start));
    const TagScan scan = ScanTag(html, name_end, max_attributes);
    if (scan.cut && attributes_cut != nullptr) *attributes_cut = true;
    const std::size_t end = scan.end;
    // The attributes kept (all but what passes the cap) and what ends the tag.
    std::string attributes(html.substr(name_end, scan.kept_end - name_end));
    if (scan.closed) attributes.append(scan.self_closing ? "/>" : ">");

    if (name == "frame") {
      // A frame holds no markup: its end tag is written at once, and written
      // end tags are dropped.
      if (!closing) {
        if (attributes.ends_with(">")) attributes.pop_back();
        if (attributes.ends_with("/")) attributes.pop_back();
        out.append("<").append(kGuardPrefix).append("frame").append(attributes).append(">");
        out.append("</").append(kGuardPrefix).append("frame>");
      }
      after_table_start = false;
      pos = end;
      continue;
    }
    if (closing) {
      open_elements.Close(name);
    } else if (!open_elements.Open(name)) {
      pos = end;  // nested too deep: the tag is left out
      continue;
    }
    if (name == "caption") {
      bool rename = true;
      if (!closing) {
        rename = !after_table_start;
        captions.push_back(rename);
      } else if (!captions.empty()) {
        rename = captions.back();
        captions.pop_back();
      }
      after_table_start = false;
      if (rename) {
        out.append(closing ? "</" : "<").append(kGuardPrefix).append("caption").append(attributes);
        pos = end;
        continue;
      }
      out.append(html.substr(open, name_end - open)).append(attributes);
      pos = end;
      continue;
    }
    after_table_start = !closing && name == "table";
    out.append(html.substr(open, name_end - open)).append(attributes);
    pos = end;
    if (!closing) {
      for (const std::string_view raw : kRawText) {
        if (name == raw) {
          const std::size_t close = FindEndTag(html, pos, raw);
          out.append(html.substr(pos, close - pos));
          pos = close;
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace platform::htmlkit::detail
