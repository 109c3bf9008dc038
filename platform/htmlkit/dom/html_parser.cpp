#include "platform/htmlkit/dom/html_parser.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/node.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace platform::htmlkit::detail {
namespace {

constexpr std::string_view kGuardPrefix = "htmlkit-";
// Markup beyond this size is cut: no page of the program comes near it and
// remote documents are capped by the loader long before.
constexpr std::size_t kMaxMarkupBytes = 16u << 20;

// Every gumbo allocation of one parse. The tree is freed all at once here:
// gumbo's own destroy recurses once per nesting level, which deep hostile
// markup would turn into a stack overflow.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* block : blocks_) std::free(block);
  }

  static void* Allocate(void* self, std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) std::abort();  // gumbo cannot recover from a failed allocation
    static_cast<Arena*>(self)->blocks_.insert(block);
    return block;
  }

  static void Free(void* self, void* block) {
    if (block == nullptr) return;
    static_cast<Arena*>(self)->blocks_.erase(block);
    std::free(block);
  }

 private:
  std::unordered_set<void*> blocks_;
};

GumboOutput* Parse(Arena& arena, const std::string& source, GumboTag context) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::Allocate;
  options.deallocator = &Arena::Free;
  options.userdata = &arena;
  options.max_errors = 0;
  options.fragment_context = context;
  return gumbo_parse_with_options(&options, source.data(), source.size());
}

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
  std::uint32_t bits = 0;
  if (element.attributes.Find("disabled") != nullptr) bits |= state::kDisabled;
  if (element.attributes.Find("checked") != nullptr) bits |= state::kChecked;
  if (element.attributes.Find("readonly") != nullptr) bits |= state::kReadOnly;
  if (element.tag == "option" && element.attributes.Find("selected") != nullptr) bits |= state::kCurrent;
  return bits;
}

struct Pending {
  const GumboNode* source;
  Node* parent;
  std::size_t depth;  // of `parent`
};

// Converts gumbo's children of `source` into children of `target` (depth
// `depth`), without recursion.
void Convert(const GumboNode& source, Node& target, std::size_t depth) {
  std::vector<Pending> stack;
  const auto push_children = [&stack](const GumboNode& from, Node* parent, std::size_t parent_depth) {
    const GumboVector& children = from.v.element.children;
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
        const bool implied_tbody = tag == "tbody" && (node.parse_flags & GUMBO_INSERTION_IMPLIED) != 0;
        if (tag.empty() || implied_tbody || item.depth >= kMaxDepth) {
          push_children(node, item.parent, item.depth);  // content goes to the parent
          break;
        }
        auto element = NewElement(tag);
        const GumboVector& attributes = node.v.element.attributes;
        for (unsigned index = 0; index < attributes.length; ++index) {
          const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[index]);
          if (ascii::IsMarkupName(attribute->name)) element->attributes.Set(attribute->name, attribute->value);
        }
        element->state = InitialState(*element);
        element->parent = item.parent->shared_from_this();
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

std::string Prepare(std::string_view html) {
  if (html.size() > kMaxMarkupBytes) html = html.substr(0, kMaxMarkupBytes);
  return GuardTags(html);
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

std::shared_ptr<Node> ParseDocument(std::string_view html) {
  const std::string source = Prepare(html);
  Arena arena;
  const GumboOutput* output = Parse(arena, source, GUMBO_TAG_LAST);
  auto root = NewElement("html");
  if (output != nullptr && output->root != nullptr) {
    const GumboVector& attributes = output->root->v.element.attributes;
    for (unsigned index = 0; index < attributes.length; ++index) {
      const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[index]);
      if (ascii::IsMarkupName(attribute->name)) root->attributes.Set(attribute->name, attribute->value);
    }
    Convert(*output->root, *root, 1);
  }
  // gumbo always writes head and body; keep that promise for empty input too.
  if (root->children.empty()) {
    for (const char* tag : {"head", "body"}) {
      auto child = NewElement(tag);
      child->parent = root;
      root->children.push_back(std::move(child));
    }
  }
  return root;
}

std::vector<std::shared_ptr<Node>> ParseFragment(std::string_view html, std::string_view context, std::size_t depth) {
  const std::string source = Prepare(html);
  const std::string context_name = ascii::ToLower(context);
  GumboTag tag = gumbo_tagn_enum(context_name.data(), static_cast<unsigned>(context_name.size()));
  if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_HTML) tag = GUMBO_TAG_DIV;
  Arena arena;
  const GumboOutput* output = Parse(arena, source, tag);
  auto holder = NewElement(context_name);
  if (output != nullptr && output->root != nullptr) Convert(*output->root, *holder, depth);
  std::vector<std::shared_ptr<Node>> nodes = std::move(holder->children);
  for (auto& node : nodes) node->parent.reset();
  return nodes;
}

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

}  // namespace platform::htmlkit::detail
