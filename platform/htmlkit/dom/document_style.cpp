/*
 * Works out which declared value of a property applies to a node, and uses the answer to decide
 * what is visible, what text is shown and which behaviors are attached. ComputedStyle is the
 * centre: it weighs runtime style, master rules, page rules and the style attribute. Page rules
 * are cached against version_, which changes of the document move on. Update brings behaviors in
 * line with that version, in rounds since attaching can change the tree again, and then does the
 * same for the frames.
 */
#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/builtin_behaviors.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/os/utf8.h"

#include <algorithm>

namespace platform::htmlkit {

using detail::Node;

namespace {

// Handlers that change the tree when they attach get a few rounds to settle.
constexpr int kMaxBehaviorRounds = 4;

// One declaration competing for a property. The value points into the rule list it came from, so
// it is good only as long as those rules stay unchanged.
struct Candidate {
  bool found = false;
  bool important = false;
  int origin = 0;  // 0 master, 1 page, 2 style attribute
  Specificity specificity;
  std::size_t order = 0;
  const std::string* value = nullptr;

  // The first difference decides, in the order importance, origin, specificity, position. An
  // important master rule thus beats a normal page rule however specific the latter is. On a full
  // tie the later rule wins.
  bool Beats(const Candidate& other) const {
    if (!other.found) return true;
    if (important != other.important) return important;
    if (origin != other.origin) return origin > other.origin;
    if (specificity != other.specificity) return specificity > other.specificity;
    return order >= other.order;
  }
};

void ConsiderRules(const Node& node, std::string_view property, const std::vector<StyleRule>& rules, int origin,
                   Candidate& best) {
  // Positions start again for each list; that does no harm, because rules from different lists
  // differ in origin and are settled before position counts.
  std::size_t order = 0;
  for (const StyleRule& rule : rules) {
    ++order;
    const Declaration* declared = nullptr;
    for (const Declaration& declaration : rule.declarations) {
      if (declaration.name == property) declared = &declaration;
    }
    if (declared == nullptr) continue;
    bool matched = false;
    const Specificity specificity = rule.selector.MatchSpecificity(node, matched);
    if (!matched) continue;
    Candidate candidate{true, declared->important, origin, specificity, order, &declared->value};
    if (candidate.Beats(best)) best = candidate;
  }
}

// Splits at white space, so "a  b" gives two names. A lone "none" gives an empty list, while
// "none" beside other names stays a name.
std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && ascii::IsSpace(list[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < list.size() && !ascii::IsSpace(list[pos])) ++pos;
    if (pos > start) names.emplace_back(list.substr(start, pos - start));
  }
  if (names.size() == 1 && ascii::EqualsIgnoringCase(names.front(), "none")) names.clear();
  return names;
}

// Text every layer takes whole: UTF-8 with no NUL (the renderer reads a sheet
// as a C string, so a NUL would cut it there and nowhere else).
bool IsStyleSheetText(std::string_view css) {
  // A length of 0 ends the check at once; it would also keep the loop from moving on.
  for (std::size_t pos = 0; pos < css.size();) {
    const auto decoded = platform::os::utf8::DecodeUtf8(css, pos);
    if (decoded.length == 0 || decoded.code_point == 0) return false;
    pos += decoded.length;
  }
  return true;
}

}  // namespace

// A sheet is taken whole or refused whole. With no base of its own it gets the document's.
bool Document::AddStyleSheet(std::string_view css, std::string_view base_url, std::string_view media) {
  if (!MediaAppliesToScreen(media) || !IsStyleSheetText(css)) return false;
  added_sheets_.push_back({std::string(css), base_url.empty() ? base_url_ : std::string(base_url)});
  MarkChanged();
  return true;
}

// Style elements come in document order and added sheets after them, so an added rule wins over an
// equal one in the page. Children are pushed in reverse so that the first is taken off the stack
// first.
std::vector<StyleSheetText> Document::PageStyleSheets() const {
  std::vector<StyleSheetText> sheets;
  std::vector<const Node*> stack{root_.get()};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (node->tag == "style") {
      const std::string* media = node->Attribute("media");
      if (media == nullptr || MediaAppliesToScreen(*media)) {
        std::string text;
        for (const auto& child : node->children) {
          if (!child->IsElement()) text += child->text;
        }
        sheets.push_back({std::move(text), base_url_});
      }
      continue;
    }
    if (node->frame) continue;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      if ((*it)->IsElement()) stack.push_back(it->get());
    }
  }
  sheets.insert(sheets.end(), added_sheets_.begin(), added_sheets_.end());
  // Style is matched again after every change: the sheets past the budget are left out.
  std::size_t total = 0;
  // The cut falls at the first sheet that goes over and takes everything after it: with a budget
  // of 100 and sheets of 60, 50 and 10 bytes only the first stays, though the last would have
  // fitted.
  const auto within = std::find_if(sheets.begin(), sheets.end(), [&](const StyleSheetText& sheet) {
    total += sheet.text.size();
    return total > Budget().style_bytes;
  });
  if (within != sheets.end()) {
    sheets.erase(within, sheets.end());
    ReportCuts(static_cast<std::uint32_t>(BudgetCap::kStyleBytes));
  }
  return sheets;
}

// Cached at two levels. An unchanged version returns at once; a new version gathers the text
// again, but parses it only if it differs, so changes that leave the sheets alone cost no parsing.
const std::vector<StyleRule>& Document::PageRules() const {
  if (page_rules_version_ == version_) return page_rules_;
  page_rules_version_ = version_;
  std::string text;
  for (const auto& sheet : PageStyleSheets()) {
    text += sheet.text;
    // Keeps the end of one sheet from running into the start of the next.
    text += '\n';
  }
  if (text != page_css_text_) {
    page_css_text_ = std::move(text);
    page_rules_ = ParseStyleSheet(page_css_text_);
  }
  return page_rules_;
}

// Gives the value declared for this very node: nothing is inherited from the parent, and nullopt
// means no declaration was found. Runtime style is looked at first and beats even important rules.
std::optional<std::string> Document::ComputedStyle(const detail::Node& node, std::string_view property) const {
  if (!node.IsElement()) return std::nullopt;
  const std::string name = ascii::ToLower(property);
  for (const auto& [key, value] : node.runtime_style) {
    if (key == name) return value;
  }
  Candidate best;
  ConsiderRules(node, name, kit_->MasterRules(), 0, best);
  ConsiderRules(node, name, PageRules(), 1, best);
  std::optional<std::string> inline_value;
  if (const std::string* style = node.Attribute("style")) {
    for (const Declaration& declaration : ParseDeclarations(*style)) {
      if (declaration.name != name) continue;
      // The style attribute beats normal rules, but against an important rule it needs to be
      // important itself.
      if (!best.found || !best.important || declaration.important) inline_value = declaration.value;
    }
  }
  if (inline_value) return inline_value;
  if (!best.found) return std::nullopt;
  // Copied out, because the pointer leads into rules that a later change may parse anew.
  return *best.value;
}

// Climbs from the element through its parents. A display of "none" on the way hides it, except on
// a node shown as a popup. For visibility the nearest node that sets it decides, so a "visible"
// child of a "hidden" parent is visible; that search stays within the element's own document.
bool Element::IsVisible() const {
  const Node* node = Live();
  if (node == nullptr) return false;
  bool visibility_known = false;
  for (auto at = node_; at; at = at->parent.lock()) {
    if (at->document == nullptr) return false;
    const bool shown_as_popup = (at->state & state::kPopup) != 0;
    if (!shown_as_popup && at->document->ComputedStyle(*at, "display") == "none") return false;
    if (!visibility_known && at->document == node->document) {
      if (const auto visibility = at->document->ComputedStyle(*at, "visibility")) {
        if (*visibility != "inherit") {
          visibility_known = true;
          if (*visibility == "hidden" || *visibility == "collapse") return false;
        }
      }
    }
  }
  return true;
}

namespace {

// The text of a node's children as shown: structure breaks as '\n', the
// text's own white space as ' ' (collapsed afterwards).
void AppendShownText(const Node& node, std::string& out) {
  for (const auto& child : node.children) {
    if (!child->IsElement()) {
      for (const char c : child->text) out += ascii::IsSpace(c) ? ' ' : c;
      continue;
    }
    if (child->document == nullptr) continue;
    const Document& document = *child->document;
    const std::string display = document.ComputedStyle(*child, "display").value_or("inline");
    const std::string visibility = document.ComputedStyle(*child, "visibility").value_or("visible");
    if (display == "none" || visibility == "hidden" || visibility == "collapse") continue;
    if (child->tag == "br") {
      out += '\n';
      continue;
    }
    const bool inline_level = display == "inline" || display == "inline-block";
    // Blocks are set off on both sides, so a, a block holding b, then c give "a\nb\nc" once runs
    // are collapsed. Table cells get a blank, which keeps a row on one line.
    const char separator = inline_level ? '\0' : (display == "table-cell" ? ' ' : '\n');
    if (separator != '\0') out += separator;
    AppendShownText(*child, out);  // a frame's document hangs below its frame
    if (separator != '\0') out += separator;
  }
}

}  // namespace

std::string Element::ShownText() const {
  const Node* node = Live();
  if (node == nullptr) return {};
  std::string raw;
  AppendShownText(*node, raw);
  // A run of white space is a line feed when it holds one, else a blank; none at either end.
  std::string text;
  // White space is held back until the next visible character: " a \n b " becomes "a\nb". A
  // leading run is dropped because the text is still empty, a trailing one because nothing follows
  // to write it out.
  bool pending_space = false;
  bool pending_line = false;
  for (const char c : raw) {
    if (c == ' ' || c == '\n') {
      pending_space = true;
      pending_line = pending_line || c == '\n';
      continue;
    }
    if (pending_space && !text.empty()) text += pending_line ? '\n' : ' ';
    pending_space = false;
    pending_line = false;
    text += c;
  }
  return text;
}

void Document::Update() {
  // Handlers and host code run below may call Update again; updating_ turns such a nested call
  // into a no-op.
  if (detached_ || updating_ || updated_version_ == version_) return;
  const auto keep = KeepAlive();  // behaviors that attach may replace this frame's document
  updating_ = true;
  for (int round = 0; round < kMaxBehaviorRounds && behaviors_version_ != version_; ++round) {
    // Noted before the round, so a change made by an attaching handler moves version_ past it and
    // brings another round.
    behaviors_version_ = version_;
    UpdateBehaviors();
  }
  // Frames come last, since the behaviors just attached may have added or replaced some.
  for (const auto& frame : FrameDocumentsHeld()) frame->Update();
  // Read after the rounds, so a tree that was still changing in the fourth counts as updated until
  // its next change.
  updated_version_ = version_;
  updating_ = false;
}

void Document::UpdateBehaviors() {
  // The nodes are held in a list of their own, because handlers may change the tree while it is
  // worked through; those that have left this document by their turn are skipped.
  std::vector<std::shared_ptr<Node>> nodes;
  std::vector<Node*> stack{root_.get()};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    nodes.push_back(node->shared_from_this());
    if (node->frame) continue;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      if ((*it)->IsElement()) stack.push_back(it->get());
    }
  }
  for (const auto& node : nodes) {
    if (node->document == this) UpdateBehaviorsOf(*node);
  }
}

// Brings the node's handlers in line with the names its style gives: old ones are detached, then
// missing ones attached. Host and handler calls may take the node out of the document, so its
// document is compared after each and the work stops if it changed.
void Document::UpdateBehaviorsOf(detail::Node& node) {
  const auto value = ComputedStyle(node, "behavior");
  std::vector<std::string> names = SplitNames(value.value_or(std::string()));
  const Element element(node.shared_from_this());
  // The host's default is asked for only when no style declares the property, so an explicit
  // "none" also keeps the default away.
  if (DocumentHost* host = Host(); !value && host != nullptr) {
    if (std::string name = host->DefaultBehavior(element); !name.empty()) names.push_back(std::move(name));
    if (node.document != this) return;
  }
  // Behaviors no longer named go first.
  for (std::size_t index = 0; index < node.handlers.size();) {
    const auto& attached = node.handlers[index];
    // A handler with an empty behavior name did not come from style, so style does not remove it.
    if (attached.behavior.empty() || std::find(names.begin(), names.end(), attached.behavior) != names.end()) {
      ++index;
      continue;
    }
    // The copy keeps the handler alive after the erase, and the list is already up to date when
    // Detached runs. The index stays, as the next entry has moved into its place.
    const auto handler = attached.handler;
    node.handlers.erase(node.handlers.begin() + static_cast<std::ptrdiff_t>(index));
    handler->Detached(element);
    if (node.document != this) return;
  }
  // A name that is no longer listed is forgotten here, so it is tried afresh if it comes back.
  std::erase_if(node.unresolved_behaviors, [&names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) == names.end();
  });
  for (const std::string& name : names) {
    const bool attached = std::any_of(node.handlers.begin(), node.handlers.end(),
                                      [&name](const auto& entry) { return entry.behavior == name; });
    const bool unresolved = std::find(node.unresolved_behaviors.begin(), node.unresolved_behaviors.end(), name) !=
                            node.unresolved_behaviors.end();
    // A name that nobody could supply is remembered, which spares asking the host for it at every
    // update.
    if (attached || unresolved) continue;
    std::shared_ptr<EventHandler> handler;
    // The host is asked first and can thus put its own handler in place of a built-in one of the
    // same name.
    if (DocumentHost* host = Host()) handler = host->OnAttachBehavior(element, name);
    if (node.document != this) return;
    if (!handler) handler = MakeBuiltinBehavior(name);
    if (!handler) {
      node.unresolved_behaviors.push_back(name);
      continue;
    }
    // Listed before Attached runs, so a handler that looks at its element finds itself there.
    node.handlers.push_back({handler, name});
    handler->Attached(element);
    if (node.document != this) return;
  }
}

}  // namespace platform::htmlkit
