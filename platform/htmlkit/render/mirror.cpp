/*
 * Builds a litehtml copy of a DOM document and styles it. Sync compares the document's root,
 * version and outer table count with those of the last build, and runs Build when one differs.
 * Build fills an empty litehtml document node by node, then matches the style sheets, then
 * detaches popups and open lists, in that order. Two maps tie the trees together and hold only
 * until the next build. The word budget is shared by all text of one build.
 */
#include "platform/htmlkit/render/mirror.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/render/litehtml_internals.h"
#include "platform/htmlkit/render/page_css.h"
#include "platform/htmlkit/render/table_spans.h"

#include <litehtml/el_space.h>
#include <litehtml/el_text.h>

#include <algorithm>
#include <array>

namespace platform::htmlkit {

using detail::Node;

namespace {

struct StateClass {
  std::uint32_t bit;
  const char* name;
};

// The disabled state is not listed because it passes down from ancestors: BuildNode works it out
// and sets either "disabled" or "enabled".
constexpr std::array<StateClass, 13> kStateClasses = {{
    {state::kLink, "link"},
    {state::kHover, "hover"},
    {state::kActive, "active"},
    {state::kFocus, "focus"},
    {state::kVisited, "visited"},
    {state::kCurrent, "current"},
    {state::kChecked, "checked"},
    {state::kReadOnly, "read-only"},
    {state::kExpanded, "expanded"},
    {state::kCollapsed, "collapsed"},
    {state::kFocusable, "focusable"},
    {state::kTabFocus, "tab-focus"},
    {state::kPopup, "popup"},
}};

// Tags whose litehtml classes do the layout (tables, pictures, line breaks,
// the body's background); every other tag gets a MirrorTag.
bool LitehtmlOwnsTag(std::string_view tag) {
  return tag == "br" || tag == "img" || tag == "table" || tag == "td" || tag == "th" || tag == "tr" || tag == "body";
}

bool MayBeControl(std::string_view tag) {
  return tag == "input" || tag == "widget" || tag == "select" || tag == "progress" || tag == "button" ||
         tag == "textarea";
}

bool IsTextControl(ControlType type) {
  return type == ControlType::kEdit || type == ControlType::kPassword || type == ControlType::kTextArea;
}

std::string ControlText(const Node& node, ControlType type) {
  // An Element handle is made from a non-const shared pointer, hence the cast; only the value is
  // read through it.
  const std::string value = Element(const_cast<Node&>(node).shared_from_this()).GetValue().ToText();
  if (type != ControlType::kPassword) return value;
  std::string masked;
  for (const char c : value) {
    // Skips UTF-8 continuation bytes (10xxxxxx), so each code point gives one bullet: "é", the
    // bytes C3 A9, is masked by one and not two.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) masked += "\u2022";
  }
  return masked;
}

// The style attribute of the copy: the element's own, then its run-time
// styles, which win.
std::string StyleOf(const Node& node) {
  const std::string* own = node.Attribute("style");
  std::string style = own != nullptr ? *own : std::string();
  // A later declaration beats an earlier one of equal importance, so run-time styles go last. The
  // leading semicolon closes an own style written without one: "color:red" plus a width becomes
  // "color:red;width:5px".
  for (const auto& [name, value] : node.runtime_style) style += ";" + name + ":" + value;
  if (node.state & state::kPopup) style += ";display:block";
  return style;
}

// The number of a list's first item: its "start", else 1.
int ListStart(const Node& list) {
  constexpr int kLimit = 1000000;  // more than a page shows
  const std::string* text = list.Attribute("start");
  const std::optional<int> start = text != nullptr ? ascii::ToInt(*text) : std::nullopt;
  // A missing or unreadable start counts as 1, and 5000000 becomes 1000000. The clamp also leaves
  // BuildChildren room to count up from here without overflowing an int.
  return start ? std::clamp(*start, -kLimit, kLimit) : 1;
}

// Both callbacks hold the document by reference, so it must outlive the cache that uses them.
ImageCache::Budget PictureBudgetOf(Document& document) {
  ImageCache::Budget budget;
  budget.limits = [&document] {
    // Worked out anew at each call, so a picture gets what earlier ones left. With plenty left,
    // the cap is 16777216 pixels times 4 bytes, or 67108864 bytes for one picture.
    return PictureLimits{.max_bytes = std::min(document.PictureBytesLeft(), kMaxImagePixels * kImageBytesPerPixel),
                         .max_side = kMaxImageSide,
                         .any_format = document.Budget().any_picture_format,
                         .max_work = document.PictureWorkLeft()};
  };
  budget.spent = [&document](std::size_t bytes, const PictureCost& cost) {
    // Stays 0 for a picture decoded whole and for data that is no picture, since no budget cap was
    // the cause. A picture shown with scans left out does count as cut.
    std::uint32_t cut = 0;
    if (cost.refusal == PictureRefusal::kTooLarge) cut = static_cast<std::uint32_t>(BudgetCap::kPictureBytes);
    if (cost.refusal == PictureRefusal::kFormat) cut = static_cast<std::uint32_t>(BudgetCap::kPictureFormat);
    if (cost.refusal == PictureRefusal::kTooCostly || cost.cut) {
      cut = static_cast<std::uint32_t>(BudgetCap::kPictureWork);
    }
    document.SpendPicture(bytes, cost.work, cut);
  };
  return budget;
}

}  // namespace

// The container is given a reference to images_, which therefore has to be declared before it in
// the class. The hooks capture this, so a mirror must stay at its address.
Mirror::Mirror(Document& document, FontCache& fonts, RenderHooks& hooks)
    : document_(document), hooks_(hooks), images_(PictureBudgetOf(document)), container_(fonts, images_) {
  CairoContainer::Hooks container_hooks;
  container_hooks.image_bytes = [this](const std::string& url) { return document_.ImageData(url); };
  container_hooks.want_image = [this](const std::string& url) { wanted_images_.insert(url); };
  container_hooks.create_element = [this](const char* tag, const litehtml::string_map& attributes,
                                          const std::shared_ptr<litehtml::document>& html) {
    return Create(tag, attributes, html);
  };
  container_.SetHooks(std::move(container_hooks));
}

bool Mirror::Sync(std::size_t outer_tables) {
  // The root is held weakly: once the old one is gone the lock gives null, so a new root at the
  // same address is not mistaken for it.
  const bool same_root = built_root_.lock().get() == document_.RootNode();
  if (html_ && same_root && built_version_ == document_.Version() && outer_tables_ == outer_tables) return false;
  outer_tables_ = outer_tables;
  // Edits within the same root keep the decoded pictures; a new root drops them.
  if (!same_root) images_.Clear();
  document_.Update();
  // Read after Update, so that a version change made by Update itself does not cause another
  // rebuild at the next Sync.
  built_version_ = document_.Version();
  built_root_ = document_.RootNode()->weak_from_this();
  Build();
  return true;
}

std::shared_ptr<litehtml::element> Mirror::Create(const char* tag, const litehtml::string_map&,
                                                  const std::shared_ptr<litehtml::document>& html) {
  // No node is set while wrappers such as "tbody" or "htmlkit-label" are made. Null tells litehtml
  // to use its own element classes.
  if (!making_) return nullptr;
  // Comes before the check for litehtml's own tags, so a node with a frame attached gets a
  // FrameTag whatever its tag.
  if (making_->frame || making_->tag == "frame") {
    return std::make_shared<FrameTag>(html, making_, hooks_, ControlType::kNone);
  }
  if (LitehtmlOwnsTag(tag)) return nullptr;
  return std::make_shared<MirrorTag>(html, making_, hooks_, making_control_);
}

// The container's hook receives only a tag and attributes, so the node and its control type travel
// through members. They are reset right after, or the next wrapper element would be taken for this
// node's copy.
litehtml::element::ptr Mirror::MakeElement(const std::string& tag, const litehtml::string_map& attributes,
                                           const std::shared_ptr<Node>& node, ControlType control) {
  making_ = node;
  making_control_ = control;
  auto element = html_->create_element(tag.c_str(), attributes);
  making_.reset();
  making_control_ = ControlType::kNone;
  return element;
}

void Mirror::Build() {
  element_of_.clear();
  node_of_.clear();
  frame_tables_.clear();
  // Remembered sizes belong to the tree about to be replaced.
  ForgetLayout();
  words_left_ = document_.Budget().words;
  popups_.clear();
  open_lists_.clear();
  container_.SetBaseUrl(document_.BaseUrl());
  // The parser supplies a document skeleton even for empty text. Its root is kept and its children
  // are cleared before the DOM's own go in.
  html_ = litehtml::document::createFromUTF8("", &container_, &empty_context_);
  const auto root = html_->root();
  root->clearRecursive();
  Node* const dom_root = document_.RootNode();
  for (const auto& attribute : dom_root->attributes.List())
    root->set_attr(attribute.name.c_str(), attribute.value.c_str());
  // Set after the plain attributes, so the merged style replaces the root's own style attribute.
  root->set_attr("style", StyleOf(*dom_root).c_str());
  element_of_[dom_root] = root.get();
  node_of_[root.get()] = dom_root->weak_from_this();
  BuildChildren(*dom_root, *root, (dom_root->state & state::kDisabled) != 0);
  Style();
  // Popups leave only after styling, so that selectors and inheritance have seen them in their
  // real place.
  TakeOutPopups();
}

void Mirror::BuildChildren(const detail::Node& node, litehtml::element& parent, bool disabled) {
  if (node.tag == "table") {
    // litehtml tables hold row groups only: rows written straight into the
    // table get one in the copy (the DOM keeps them where they were written).
    litehtml::element::ptr group;
    // The children tr, tr, tbody, tr become a made group of two rows, the tbody, and a second made
    // group of one row. Ending the group at each other element keeps the written order. Text
    // directly in a table is skipped, as are nodes of another document.
    for (const auto& child : node.children) {
      if (!child->IsElement() || child->document != &document_) continue;
      if (child->tag == "tr") {
        if (!group) {
          group = html_->create_element("tbody", {});
          parent.appendChild(group);
        }
        BuildNode(*child, *group, disabled);
      } else {
        group.reset();
        BuildNode(*child, parent, disabled);
      }
    }
    return;
  }
  const bool raw_text = node.tag == "style" || node.tag == "script";
  int list_index = ListStart(node);
  for (const auto& child : node.children) {
    if (child->IsElement()) {
      if (child->document != &document_) continue;
      // Only li elements use up a number: with a start of 3, the children li, div, li give 3,
      // none, 4.
      BuildNode(*child, parent, disabled, child->tag == "li" ? std::optional<int>(list_index++) : std::nullopt);
    } else if (!raw_text) {
      BuildText(child->text, parent);
    }
  }
}

void Mirror::BuildText(std::string_view text, litehtml::element& parent) {
  if (text.empty()) return;
  // split_text wants a null-terminated string, which a string_view does not promise.
  const std::string copy(text);
  const auto self = parent.shared_from_this();
  // Each word and space is a box of its own that every layout and paint visits.
  const auto take_word = [this] {
    // Once the count is at 0, every further word, piece or space in this build is dropped and the
    // cut is reported.
    if (words_left_ > 0) {
      --words_left_;
      return true;
    }
    document_.ReportCuts(static_cast<std::uint32_t>(BudgetCap::kWords));
    return false;
  };
  container_.split_text(
      copy.c_str(),
      [&](const litehtml::tchar_t* word) {
        // A long word goes in pieces, so that a paint draws only the pieces it shows.
        const std::size_t piece = document_.Budget().word_bytes;
        std::string_view rest(word);
        while (!rest.empty() && take_word()) {
          std::size_t length = std::min(rest.size(), piece);
          // Steps back while the next piece would begin with a continuation byte. With a limit of
          // 4, "abcé" (5 bytes) is cut at 3 into "abc" and "é". Each piece takes one from the word
          // budget.
          while (length < rest.size() && length > 1 && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) {
            --length;  // not inside a UTF-8 sequence
          }
          self->appendChild(std::make_shared<litehtml::el_text>(std::string(rest.substr(0, length)).c_str(), html_));
          rest.remove_prefix(length);
        }
      },
      [&](const litehtml::tchar_t* space) {
        if (take_word()) self->appendChild(std::make_shared<litehtml::el_space>(space, html_));
      });
}

void Mirror::BuildNode(const detail::Node& node, litehtml::element& parent, bool disabled,
                       std::optional<int> list_index) {
  // A disabled ancestor disables its whole subtree, so the flag is passed on to the children.
  disabled = disabled || (node.state & state::kDisabled) != 0;
  const ControlType control = MayBeControl(node.tag)
                                  ? Element(const_cast<Node&>(node).shared_from_this()).GetControlType()
                                  : ControlType::kNone;
  litehtml::string_map attributes;
  for (const auto& attribute : node.attributes.List()) {
    attributes[ascii::ToLower(attribute.name)] = attribute.value;
  }
  // Written after the copied attributes, so that it replaces the element's own style with the
  // merged one. The spans below replace theirs in the same way.
  attributes["style"] = StyleOf(node);
  if (node.tag == "td" || node.tag == "th") {
    attributes["colspan"] = ColumnSpan(node.Attribute("colspan"));
    attributes["rowspan"] = RowSpan(node.Attribute("rowspan"));
  }
  // litehtml numbers the items of ordered lists only for its own item class.
  if (list_index) attributes["list_index"] = std::to_string(*list_index);

  const auto shared = const_cast<Node&>(node).shared_from_this();
  auto element = MakeElement(node.tag, attributes, shared, control);
  // Without an element the node's whole subtree is left out of the copy.
  if (!element) return;
  for (const auto& entry : kStateClasses) {
    if (node.state & entry.bit) element->set_pseudo_class(entry.name, true);
  }
  element->set_pseudo_class(disabled ? "disabled" : "enabled", true);
  parent.appendChild(element);
  // A raw pointer, as the tree or popups_ owns the element. The reverse map holds the node weakly,
  // so it does not keep a removed node alive.
  element_of_[&node] = element.get();
  node_of_[element.get()] = shared;

  if (node.frame || node.tag == "frame") return;  // the frame's document is painted by the view
  // For these controls the DOM children are not copied as they stand; a label, and for a drop-down
  // a list of options, is built in their place.
  if (control == ControlType::kDropDownSelect || IsTextControl(control)) {
    BuildControlContent(node, control, *element, disabled);
    return;
  }
  if (control == ControlType::kButton && node.tag == "input") {
    const std::string* value = node.Attribute("value");  // an input button's label
    if (value != nullptr) BuildText(*value, *element);
    return;
  }
  BuildChildren(node, *element, disabled);
}

void Mirror::BuildControlContent(const detail::Node& node, ControlType type, litehtml::element& parent, bool disabled) {
  // The shown text of an edit box or a drop-down is the control's value.
  auto label = html_->create_element("htmlkit-label", {});
  parent.appendChild(label);
  if (IsTextControl(type)) {
    BuildText(ControlText(node, type), *label);
    return;
  }
  const Element select(const_cast<Node&>(node).shared_from_this());
  const auto options = select.Select("option");
  Element shown;
  for (const auto& option : options) {
    // The loop does not stop at a match, so the last current option wins. With none current the
    // first option is shown, and with no options the label stays empty.
    if (option.State() & state::kCurrent) shown = option;
  }
  if (!shown && !options.empty()) shown = options.front();
  BuildText(shown ? shown.Text() : std::string(), *label);

  const bool open = (node.state & state::kExpanded) != 0;
  litehtml::string_map list_attributes;
  // A closed list is still built, only hidden, so its options have copies that ElementOf can find.
  list_attributes["style"] = open ? "display:block" : "display:none";
  auto list = html_->create_element("htmlkit-options", list_attributes);
  parent.appendChild(list);
  for (const auto& option : options) BuildNode(*option.Raw(), *list, disabled);
  // Kept for TakeOutPopups, which can detach the list only once Style has run.
  if (open) open_lists_.emplace_back(list, const_cast<Node&>(node).shared_from_this());
}

void Mirror::Style() {
  // Parsed once for the life of the mirror and reused by later builds.
  if (!master_parsed_) {
    master_css_.parse_stylesheet(document_.GetKit().MasterCss().c_str(), "", html_, nullptr);
    master_css_.sort_selectors();
    master_parsed_ = true;
  }
  const auto sheets = document_.PageStyleSheets();
  std::string key;
  for (const auto& sheet : sheets) key += sheet.base_url + '\n' + sheet.text + '\n';
  // Page sheets are parsed, capped and sorted again only when a text or base address changed; an
  // edit to the DOM alone reuses the parsed rules.
  if (key != page_css_key_) {
    page_css_.clear();
    const std::size_t max_selector = document_.Budget().selector_bytes;
    bool cut = false;
    for (const auto& sheet : sheets) {
      // SIZE_MAX stands for no limit, and the text is then parsed as it is.
      const std::string text = max_selector == SIZE_MAX ? sheet.text : BoundedStyleSheet(sheet.text, max_selector, cut);
      page_css_.parse_stylesheet(text.c_str(), sheet.base_url.c_str(), html_, nullptr);
    }
    if (cut) document_.ReportCuts(static_cast<std::uint32_t>(BudgetCap::kSelectorBytes));
    CapSelectors(page_css_);
    page_css_.sort_selectors();
    page_css_key_ = std::move(key);
  }
  const auto root = html_->root();
  // The order is the cascade: presentational attributes override the master sheet, and page rules
  // override both at equal importance. Display values must be computed before the table parts are
  // wrapped, and init comes last because it sets up table grids from the finished tree.
  root->apply_stylesheet(master_css_);
  root->parse_attributes();
  root->apply_stylesheet(page_css_);
  root->parse_styles();
  litehtml_internals::FixTablesLayout(*html_);
  CapTables();
  root->init();
}

void Mirror::TakeOutPopups() {
  // The parent is read first because removal clears it. Setting it again leaves a one-way link:
  // the parent no longer lays the element out, while walks upward such as ElementFor still work.
  const auto detach = [](const litehtml::element::ptr& element) {
    const auto parent = element->parent();
    if (!parent) return false;
    parent->removeChild(element);
    element->parent(parent);  // still inherits its styles from there
    return true;
  };
  for (const auto& info : document_.Popups()) {
    if (info.popup.GetDocument() != &document_) continue;
    litehtml::element* element = ElementOf(info.popup.Raw());
    if (element == nullptr) continue;
    // Taken before detaching, since the parent's child list may hold the last owning reference.
    // The entry in popups_ keeps the element alive afterwards.
    auto shared = element->shared_from_this();
    if (detach(shared)) popups_.push_back({shared, info.popup, info.anchor, info.placement, false});
  }
  for (auto& [list, owner] : open_lists_) {
    // The drop-down is both owner and anchor, so its list is placed below it.
    if (detach(list)) popups_.push_back({list, Element(owner), Element(owner), kPopupBelowAnchor, true});
  }
}

litehtml::element* Mirror::ElementOf(const detail::Node* node) const {
  const auto found = element_of_.find(node);
  return found != element_of_.end() ? found->second : nullptr;
}

Element Mirror::ElementFor(const litehtml::element* element) const {
  // Text, labels and anonymous table boxes have no node of their own, so the walk climbs to the
  // nearest element that does. A node that has died or left its document is passed over too; an
  // empty Element means that none was found.
  for (auto at = element != nullptr ? const_cast<litehtml::element*>(element)->shared_from_this() : nullptr; at;
       at = at->parent()) {
    const auto found = node_of_.find(at.get());
    if (found == node_of_.end()) continue;
    auto node = found->second.lock();
    if (node && node->document != nullptr) return Element(std::move(node));
  }
  return {};
}

// Hands over each address once, however many elements asked for it, and empties the set. A picture
// still lacking is listed again when the container next asks for it.
std::vector<std::string> Mirror::TakeWantedImages() {
  std::vector<std::string> wanted(wanted_images_.begin(), wanted_images_.end());
  wanted_images_.clear();
  return wanted;
}

}  // namespace platform::htmlkit
