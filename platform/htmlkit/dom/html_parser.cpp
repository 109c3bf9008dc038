/*
 * Turns HTML markup into the kit's own node tree by way of gumbo, within limits on markup bytes,
 * parser memory, elements, depth and attributes. ParseDocument and ParseFragment both hand the
 * markup to ParseWithin, which trims it, runs gumbo and passes the resulting tree to Convert while
 * that tree is still alive. What a limit removes is recorded as bits in the budget's cuts, and its
 * element allowance is used up as nodes are made. Tree walks here use explicit stacks, so deep
 * markup cannot exhaust the call stack.
 */
#include "platform/htmlkit/dom/html_parser.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/gumbo_run.h"
#include "platform/htmlkit/dom/node.h"

#include <algorithm>

namespace platform::htmlkit::detail {
namespace {

// TagName strips this prefix, so an element gumbo knows as "htmlkit-x" enters the tree as "x".
constexpr std::string_view kGuardPrefix = "htmlkit-";

// An empty answer means the name is unusable; Convert then drops the element but keeps its
// content.
std::string TagName(const GumboNode& node) {
  const GumboElement& element = node.v.element;
  std::string name;
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(element.tag);
  } else if (element.original_tag.data != nullptr && element.original_tag.length > 0) {
    // The name as the tokenizer reads it: after '<' (and '/') up to a space,
    // '/' or '>'. On broken markup gumbo's source text of a tag can begin
    // with an empty tag ("</>"), so the first '<' with a name counts.
    const std::string_view source(element.original_tag.data, element.original_tag.length);
    // For "</><Foo a>" the first '<' yields an empty name, so the search goes on to the second,
    // which yields "foo".
    for (std::size_t open = source.find('<'); open != std::string_view::npos && name.empty();
         open = source.find('<', open + 1)) {
      std::size_t start = open + 1;
      if (start < source.size() && source[start] == '/') ++start;
      std::size_t end = start;
      while (end < source.size() && !ascii::IsSpace(source[end]) && source[end] != '/' && source[end] != '>') ++end;
      name = ascii::ToLower(source.substr(start, end - start));
    }
  }
  if (name.starts_with(kGuardPrefix)) name.erase(0, kGuardPrefix.size());
  return ascii::IsMarkupName(name) ? name : std::string();
}

// Extends a text node that is already last, so text on both sides of a comment or of a dropped
// element becomes one node.
void AppendText(Node& parent, std::string_view text) {
  if (text.empty()) return;
  if (!parent.children.empty() && parent.children.back()->kind == NodeKind::kText) {
    parent.children.back()->text.append(text);
    return;
  }
  auto node = NewText(text);
  node->parent = parent.shared_from_this();
  parent.children.push_back(std::move(node));
}

// The states the markup sets through attributes.
std::uint32_t InitialState(const Node& element) {
  // Read once, when the element is converted; the presence of the attribute counts, not its value,
  // so disabled="false" still disables.
  std::uint32_t bits = 0;
  if (element.attributes.Find("disabled") != nullptr) bits |= state::kDisabled;
  if (element.attributes.Find("checked") != nullptr) bits |= state::kChecked;
  if (element.attributes.Find("readonly") != nullptr) bits |= state::kReadOnly;
  if (element.tag == "option" && element.attributes.Find("selected") != nullptr) bits |= state::kCurrent;
  return bits;
}

// One gumbo node waiting for conversion. The raw `parent` stays valid because each new element is
// already owned by its parent's children when its own children are pushed.
struct Pending {
  const GumboNode* source;
  Node* parent;
  std::size_t depth;  // of `parent`
};

void CopyAttributes(const GumboNode& source, Node& target, ParseBudget& budget) {
  const GumboVector& attributes = source.v.element.attributes;
  for (unsigned index = 0; index < attributes.length; ++index) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[index]);
    if (!ascii::IsMarkupName(attribute->name)) continue;
    // The cut is recorded only when a usable attribute is left over: with a limit of 2, an element
    // with exactly two is not reported.
    if (target.attributes.List().size() >= budget.budget.attributes) {
      budget.cuts |= static_cast<std::uint32_t>(BudgetCap::kAttributes);
      return;
    }
    target.attributes.Set(attribute->name, attribute->value);
  }
}

// Converts gumbo's children of `source` into children of `target` (depth
// `depth`), without recursion. The document ends where the element budget
// runs out.
void Convert(const GumboNode& source, Node& target, std::size_t depth, ParseBudget& budget) {
  std::vector<Pending> stack;
  const auto push_children = [&stack](const GumboNode& from, Node* parent, std::size_t parent_depth) {
    const GumboVector& children = from.v.element.children;
    // Pushed in reverse so that nodes pop in document order, which the appending below relies on.
    // Counting down from length to 1 keeps the unsigned index from wrapping.
    for (unsigned index = children.length; index > 0; --index) {
      stack.push_back({static_cast<const GumboNode*>(children.data[index - 1]), parent, parent_depth});
    }
  };
  push_children(source, &target, depth);
  while (!stack.empty()) {
    const Pending item = stack.back();
    stack.pop_back();
    const GumboNode& node = *item.source;
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: AppendText(*item.parent, node.v.text.text); break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const std::string tag = TagName(node);
        // A tbody that the markup did not write is skipped, so its rows become direct children of
        // the table.
        const bool implied_tbody = tag == "tbody" && (node.parse_flags & GUMBO_INSERTION_IMPLIED) != 0;
        // With a limit of 3, a div under a parent at depth 2 is made at depth 3; a span inside it
        // is not made, and its text joins the div.
        const bool too_deep = item.depth >= budget.budget.depth;
        if (too_deep) budget.cuts |= static_cast<std::uint32_t>(BudgetCap::kDepth);
        if (tag.empty() || implied_tbody || too_deep) {
          push_children(node, item.parent, item.depth);  // content goes to the parent
          break;
        }
        if (budget.elements == 0) {
          budget.cuts |= static_cast<std::uint32_t>(BudgetCap::kElements);
          // Returning drops everything still on the stack, text included, so the tree ends at this
          // point of the document.
          return;
        }
        --budget.elements;
        auto element = NewElement(tag);
        element->implied = (node.parse_flags & GUMBO_INSERTION_IMPLIED) != 0;
        CopyAttributes(node, *element, budget);
        element->state = InitialState(*element);
        element->parent = item.parent->shared_from_this();
        // Taken before the move below empties `element`; the children need it as their parent.
        Node* raw = element.get();
        item.parent->children.push_back(std::move(element));
        push_children(node, raw, item.depth + 1);
        break;
      }
      case GUMBO_NODE_DOCUMENT:
      case GUMBO_NODE_COMMENT: break;
    }
  }
}

// Parses the markup within the budget and hands gumbo's tree to `convert`.
// When gumbo would pass its memory budget, a quarter of the markup is tried
// (the blow-ups grow with the square of the markup), down to none.
template <typename ConvertTree>
void ParseWithin(std::string_view html, GumboTag context, ParseBudget& budget, ConvertTree convert) {
  if (html.size() > budget.budget.markup_bytes) {
    html = html.substr(0, budget.budget.markup_bytes);
    budget.cuts |= static_cast<std::uint32_t>(BudgetCap::kMarkupBytes);
  }
  bool attributes_cut = false;
  // gumbo's tree can point into this string through original_tag, so it has to outlive the
  // conversion.
  const std::string source = GuardTags(html, budget.budget.attributes, &attributes_cut);
  if (attributes_cut) budget.cuts |= static_cast<std::uint32_t>(BudgetCap::kAttributes);
  // A source of 1000 bytes is tried at 1000, 250, 62, 15, 3 and 0. Each try has a fresh run with
  // the full memory budget, and the failed run's blocks are freed before the next begins.
  for (std::size_t length = source.size();; length /= 4) {
    GumboRun run(budget.budget.parser_bytes);
    const GumboOutput* output = run.Parse(std::string_view(source).substr(0, length), context);
    if (output != nullptr) {
      // The tree is freed with `run` at the end of this pass, so `convert` must copy whatever it
      // keeps.
      if (output->root != nullptr) convert(*output->root);
      return;
    }
    budget.cuts |= static_cast<std::uint32_t>(BudgetCap::kParserBytes);
    if (length == 0) return;
  }
}

}  // namespace

std::shared_ptr<Node> NewElement(std::string_view tag) {
  auto node = std::make_shared<Node>();
  node->kind = NodeKind::kElement;
  node->tag = ascii::ToLower(tag);
  return node;
}

std::shared_ptr<Node> NewText(std::string_view text) {
  auto node = std::make_shared<Node>();
  node->kind = NodeKind::kText;
  node->text.assign(text);
  return node;
}

std::shared_ptr<Node> ParseDocument(std::string_view html, ParseBudget& budget) {
  auto root = NewElement("html");
  // The root is charged to the budget but made even when nothing is left.
  if (budget.elements > 0) --budget.elements;
  // GUMBO_TAG_LAST as the context asks gumbo for a whole document, not a fragment.
  ParseWithin(html, GUMBO_TAG_LAST, budget, [&](const GumboNode& tree) {
    CopyAttributes(tree, *root, budget);
    Convert(tree, *root, 1, budget);
  });
  // gumbo always writes head and body; keep that promise for empty input too.
  if (root->children.empty()) {
    for (const char* tag : {"head", "body"}) {
      auto child = NewElement(tag);
      child->implied = true;
      child->parent = root;
      root->children.push_back(std::move(child));
    }
  }
  return root;
}

std::vector<std::shared_ptr<Node>> ParseFragment(std::string_view html, std::string_view context, std::size_t depth,
                                                 ParseBudget& budget) {
  const std::string context_name = ascii::ToLower(context);
  GumboTag tag = gumbo_tagn_enum(context_name.data(), static_cast<unsigned>(context_name.size()));
  // gumbo needs a context tag it knows, so custom names, and html itself, are parsed as if inside
  // a div.
  if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_HTML) tag = GUMBO_TAG_DIV;
  // A temporary parent, since Convert needs a shared node to attach to. It is not charged to the
  // element budget, and the nodes leave it without a parent for the caller to link.
  auto holder = NewElement(context_name);
  ParseWithin(html, tag, budget, [&](const GumboNode& tree) { Convert(tree, *holder, depth, budget); });
  std::vector<std::shared_ptr<Node>> nodes = std::move(holder->children);
  for (auto& node : nodes) node->parent.reset();
  return nodes;
}

// Counts levels of elements, the node included: a lone element gives 1, a text node 0, and a div
// holding text and a b element 2.
std::size_t SubtreeDepth(const Node& node) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Node*, std::size_t>> stack{{&node, 1}};
  while (!stack.empty()) {
    const auto [at, depth] = stack.back();
    stack.pop_back();
    if (!at->IsElement()) continue;
    deepest = std::max(deepest, depth);
    for (const auto& child : at->children) stack.emplace_back(child.get(), depth + 1);
  }
  return deepest;
}

// Text nodes count as nothing, and a frame element counts as one whatever its document holds.
std::size_t SubtreeElements(const Node& node) {
  std::size_t count = 0;
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    if (!at->IsElement()) continue;
    ++count;
    if (at->frame) continue;  // the frame's document counts its own
    for (const auto& child : at->children) stack.push_back(child.get());
  }
  return count;
}

}  // namespace platform::htmlkit::detail
