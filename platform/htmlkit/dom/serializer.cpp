/*
 * Turns a node tree back into HTML or plain text by walking it with an explicit stack, so deep
 * nesting does not use up the call stack. OuterHtml and InnerHtml share Write and differ only in
 * whether the top node itself is written; TextContent has a simpler loop of its own. Both loops
 * push children last to first, so that they pop in document order, and neither goes into a frame's
 * children. The tree is only read.
 */
#include "platform/htmlkit/dom/serializer.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/node.h"

#include <array>
#include <string_view>
#include <vector>

namespace platform::htmlkit::detail {
namespace {

constexpr std::array<std::string_view, 15> kVoidElements = {"area",  "base",   "br",    "col",  "embed",
                                                            "hr",    "img",    "input", "link", "meta",
                                                            "param", "source", "track", "wbr",  "keygen"};

bool IsVoid(std::string_view tag) {
  for (const auto name : kVoidElements) {
    if (name == tag) return true;
  }
  return false;
}

bool IsRawText(std::string_view tag) { return tag == "style" || tag == "script" || tag == "xmp"; }

// Attribute values are written between double quotes, so there only '&' and '"' need replacing,
// while text needs '&', '<' and '>'. The input a<"b" becomes a<&quot;b&quot; as a value and
// a&lt;"b" as text.
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append(attribute ? "<" : "&lt;"); break;
      case '>': out.append(attribute ? ">" : "&gt;"); break;
      case '"': out.append(attribute ? "&quot;" : "\""); break;
      default: out.push_back(c);
    }
  }
}

void AppendStartTag(std::string& out, const Node& node) {
  out.push_back('<');
  out.append(node.tag);
  for (const auto& attribute : node.attributes.List()) {
    if (!ascii::IsMarkupName(attribute.name)) continue;  // it would change the markup around it
    out.push_back(' ');
    out.append(attribute.name);
    out.append("=\"");
    AppendEscaped(out, attribute.value, true);
    out.push_back('"');
  }
  out.push_back('>');
}

// Writes without recursion: an end-tag marker follows each element's children.
void Write(std::string& out, const Node& top, bool include_top) {
  struct Step {
    const Node* node;
    bool close;
  };
  std::vector<Step> stack;
  const auto push_children = [&stack](const Node& parent) {
    if (parent.frame != nullptr) return;  // a frame's document is not its markup
    for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) stack.push_back({it->get(), false});
  };
  if (include_top) {
    stack.push_back({&top, false});
  } else {
    push_children(top);
  }
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const Node& node = *step.node;
    if (step.close) {
      out.append("</").append(node.tag).append(">");
      continue;
    }
    if (node.kind == NodeKind::kText) {
      // The parent decides how text is written: inside a raw text element an entity would not be
      // decoded again on parsing. A text node whose parent is gone is escaped.
      const auto parent = node.parent.lock();
      if (parent && IsRawText(parent->tag)) {
        out.append(node.text);
      } else {
        AppendEscaped(out, node.text, false);
      }
      continue;
    }
    AppendStartTag(out, node);
    // No close marker and no children are pushed, so anything below a void element is left out.
    if (IsVoid(node.tag)) continue;
    // The marker must go in before the children: it then lies beneath them and pops once the whole
    // subtree is written.
    stack.push_back({&node, true});
    push_children(node);
  }
}

}  // namespace

std::string OuterHtml(const Node& node) {
  std::string out;
  Write(out, node, true);
  return out;
}

std::string InnerHtml(const Node& node) {
  std::string out;
  Write(out, node, false);
  return out;
}

std::string TextContent(const Node& node) {
  std::string out;
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    if (at->kind == NodeKind::kText) {
      out.append(at->text);
      continue;
    }
    if (at->frame != nullptr) continue;
    for (auto it = at->children.rbegin(); it != at->children.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

}  // namespace platform::htmlkit::detail
