/*
 * Turns selector text into a list of alternatives and tests nodes against it. The parser reads
 * from left to right but stores each chain reversed, subject first; any syntax error drops the
 * whole list, and a Selector without a list matches nothing. Matching starts at the node itself
 * and follows the combinators to its ancestors and earlier siblings. A :not() holds a nested list,
 * which makes both the parser and the matcher recursive. Matching changes neither the list nor the
 * nodes.
 */
#include "platform/htmlkit/dom/selector.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/dom/node.h"

#include <algorithm>
#include <optional>

namespace platform::htmlkit {
namespace {

using detail::Node;

// Bounds that keep hostile selectors cheap: nesting of :not() and the length
// of one selector chain.
constexpr int kMaxNotDepth = 4;
// A chain of 32 compounds still parses and a 33rd fails it, which also bounds how deep MatchFrom
// recurses along one chain.
constexpr std::size_t kMaxCompounds = 32;

enum class AttributeOp { kExists, kEquals, kIncludes, kDashMatch, kPrefix, kSuffix, kSubstring };

struct AttributeTest {
  AttributeOp op = AttributeOp::kExists;
  std::string name;
  std::string value;
};

enum class PseudoKind { kState, kEnabled, kFirstChild, kLastChild, kOnlyChild, kEmpty, kRoot, kNot };

// The kind decides which field counts: "state" for kState, "inner" for kNot, where it must not be
// null. The other kinds use neither.
struct PseudoTest {
  PseudoKind kind = PseudoKind::kState;
  std::uint32_t state = 0;
  std::shared_ptr<const Selector::List> inner;  // :not()
};

// All parts must hold at once. A compound with every part empty is what "*" parses to, and it
// matches any element.
struct Compound {
  std::string tag;  // empty: any
  std::vector<std::string> ids;
  std::vector<std::string> classes;
  std::vector<AttributeTest> attributes;
  std::vector<PseudoTest> pseudos;
};

enum class Combinator { kDescendant, kChild, kAdjacent, kSibling };

// Compounds right to left: compounds[0] is the subject; combinators[i] joins
// compounds[i] to compounds[i + 1] on its left.
struct Complex {
  // For "a > b c" this holds c, b, a, and the combinators are descendant, then child. There is
  // always one combinator fewer than there are compounds.
  std::vector<Compound> compounds;
  std::vector<Combinator> combinators;
  Specificity specificity;
};

}  // namespace

// Defined between two unnamed namespaces because a member of Selector has to be defined in a
// namespace that encloses the class, while the types it holds stay private to these matchers.
struct Selector::List {
  std::vector<Complex> alternatives;
};

namespace {

struct StateName {
  std::string_view name;
  std::uint32_t bits;
};

// Pseudo-classes answered by a bit of the node's own state. Names are lower case because
// ParsePseudo lowers what it read before it searches here. "enabled" and "disabled" are not in the
// table, since they also depend on the ancestors.
constexpr StateName kStates[] = {
    {"link", state::kLink},           {"hover", state::kHover},         {"active", state::kActive},
    {"focus", state::kFocus},         {"visited", state::kVisited},     {"current", state::kCurrent},
    {"checked", state::kChecked},     {"read-only", state::kReadOnly},  {"expanded", state::kExpanded},
    {"collapsed", state::kCollapsed}, {"focusable", state::kFocusable}, {"tab-focus", state::kTabFocus},
    {"popup", state::kPopup},
};

// Bytes from 0x80 up count as name characters, so UTF-8 names are read whole; the cast is needed
// because plain char may be signed. A backslash is not a name character, so CSS escapes end the
// name.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A cursor over the text. A failed step leaves the position where it stopped, so after a failure
// the parser is of no further use and the result is dropped.
class Parser {
 public:
  Parser(std::string_view text, int depth) : text_(text), depth_(depth) {}

  // Stops in front of the terminator without consuming it, or at the end of the text; the caller
  // has to check which of the two it was. One bad alternative fails all: "a, b[" gives null, and
  // so does a trailing comma, because a compound must follow it.
  std::shared_ptr<const Selector::List> ParseList(char terminator) {
    auto list = std::make_shared<Selector::List>();
    for (;;) {
      SkipSpace();
      Complex complex;
      if (!ParseComplex(complex, terminator)) return nullptr;
      list->alternatives.push_back(std::move(complex));
      SkipSpace();
      if (AtEnd() || Peek() == terminator) break;
      if (Peek() != ',') return nullptr;
      ++pos_;
    }
    return list;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Must not be called at the end of the text; callers test AtEnd() first.
  char Peek() const { return text_[pos_]; }
  std::size_t Position() const { return pos_; }

 private:
  void SkipSpace() {
    while (!AtEnd() && ascii::IsSpace(Peek())) ++pos_;
  }

  std::string ReadName() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsNameChar(Peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Expects the cursor on the opening quote. Only the same quote character closes the value, so
  // "it's" in double quotes keeps its apostrophe, and a backslash has no special meaning. A
  // missing closing quote fails.
  std::optional<std::string> ReadQuoted() {
    const char quote = Peek();
    ++pos_;
    const std::size_t start = pos_;
    while (!AtEnd() && Peek() != quote) ++pos_;
    if (AtEnd()) return std::nullopt;
    std::string value(text_.substr(start, pos_ - start));
    ++pos_;
    return value;
  }

  bool ParseComplex(Complex& complex, char terminator) {
    std::vector<Compound> left_to_right;
    std::vector<Combinator> joins;
    for (;;) {
      Compound compound;
      if (!ParseCompound(compound)) return false;
      left_to_right.push_back(std::move(compound));
      if (left_to_right.size() > kMaxCompounds) return false;
      // Remembering the position shows whether any space was skipped. In "a b" the cursor moves,
      // so the space is a descendant combinator; in "a*" it does not move and no combinator
      // follows, so the chain is refused.
      const std::size_t before = pos_;
      SkipSpace();
      // Tested before a combinator is chosen, so that the space in "a , b" or at the end of the
      // text is not taken for a descendant combinator. After a real combinator, as in "a >", the
      // next compound is missing and the chain fails.
      if (AtEnd() || Peek() == ',' || Peek() == terminator) break;
      Combinator join = Combinator::kDescendant;
      if (Peek() == '>' || Peek() == '+' || Peek() == '~') {
        join = Peek() == '>' ? Combinator::kChild : Peek() == '+' ? Combinator::kAdjacent : Combinator::kSibling;
        ++pos_;
        SkipSpace();
      } else if (pos_ == before) {
        return false;  // two compounds with nothing between them
      }
      joins.push_back(join);
    }
    // Reverses the chain and adds up its specificity, reading each compound before it is moved
    // away. "ul#m > li.x:hover" counts 1 id, 2 classes (the class and the pseudo-class) and 2
    // tags. A :not() counts as one class whatever it holds.
    for (auto it = left_to_right.rbegin(); it != left_to_right.rend(); ++it) {
      for (const auto& id : it->ids) {
        static_cast<void>(id);
        ++complex.specificity.ids;
      }
      complex.specificity.classes +=
          static_cast<std::uint32_t>(it->classes.size() + it->attributes.size() + it->pseudos.size());
      if (!it->tag.empty()) ++complex.specificity.tags;
      complex.compounds.push_back(std::move(*it));
    }
    complex.combinators.assign(joins.rbegin(), joins.rend());
    return true;
  }

  bool ParseCompound(Compound& compound) {
    // Stays false when nothing was read, which is how an empty place in a list or chain, as in
    // "a,,b", is refused.
    bool any = false;
    if (!AtEnd() && Peek() == '*') {
      ++pos_;
      any = true;
    } else if (!AtEnd() && IsNameChar(Peek())) {
      // Lowered to compare equal to node tags, which are kept in lower case. Ids and classes keep
      // their case and are compared exactly.
      compound.tag = ascii::ToLower(ReadName());
      any = true;
    }
    while (!AtEnd()) {
      const char c = Peek();
      if (c == '#' || c == '.') {
        ++pos_;
        std::string name = ReadName();
        if (name.empty()) return false;
        (c == '#' ? compound.ids : compound.classes).push_back(std::move(name));
      } else if (c == '[') {
        ++pos_;
        if (!ParseAttribute(compound)) return false;
      } else if (c == ':') {
        ++pos_;
        if (!ParsePseudo(compound)) return false;
      } else {
        break;
      }
      any = true;
    }
    return any;
  }

  // Starts just past the "[" and consumes the "]" on success.
  bool ParseAttribute(Compound& compound) {
    SkipSpace();
    AttributeTest test;
    test.name = ReadName();
    if (test.name.empty()) return false;
    SkipSpace();
    if (AtEnd()) return false;
    if (Peek() == ']') {
      ++pos_;
      compound.attributes.push_back(std::move(test));
      return true;
    }
    const char first = Peek();
    if (first == '=') {
      test.op = AttributeOp::kEquals;
      ++pos_;
    } else {
      switch (first) {
        case '~': test.op = AttributeOp::kIncludes; break;
        case '|': test.op = AttributeOp::kDashMatch; break;
        case '^': test.op = AttributeOp::kPrefix; break;
        case '$': test.op = AttributeOp::kSuffix; break;
        case '*': test.op = AttributeOp::kSubstring; break;
        default: return false;
      }
      // The operators other than plain "=" take two characters, so "[a~b]" is refused here.
      ++pos_;
      if (AtEnd() || Peek() != '=') return false;
      ++pos_;
    }
    SkipSpace();
    if (AtEnd()) return false;
    if (Peek() == '"' || Peek() == '\'') {
      auto value = ReadQuoted();
      if (!value) return false;
      test.value = std::move(*value);
    } else {
      // An unquoted value ends at a space, a quote or the bracket and may not be empty: "[type=]"
      // fails, while the quoted form may hold an empty value.
      const std::size_t start = pos_;
      while (!AtEnd() && Peek() != ']' && !ascii::IsSpace(Peek()) && Peek() != '"' && Peek() != '\'') ++pos_;
      test.value = std::string(text_.substr(start, pos_ - start));
      if (test.value.empty()) return false;
    }
    SkipSpace();
    if (AtEnd() || Peek() != ']') return false;
    ++pos_;
    compound.attributes.push_back(std::move(test));
    return true;
  }

  bool ParsePseudo(Compound& compound) {
    if (!AtEnd() && Peek() == ':') return false;  // pseudo-elements are not supported
    const std::string name = ascii::ToLower(ReadName());
    PseudoTest test;
    if (name == "not") {
      // The outermost parser has depth 0 and each :not() adds one, so four nested levels parse and
      // a fifth is refused.
      if (AtEnd() || Peek() != '(' || depth_ >= kMaxNotDepth) return false;
      ++pos_;
      // The inner parser sees only the text after the "(" and counts from 0, so its position is
      // added to this one, plus 1 for the ")". For ":not(.a)" the cursor stands at 5, the inner
      // parser stops at 2, and 5 + 3 = 8 is the end.
      Parser inner(text_.substr(pos_), depth_ + 1);
      test.inner = inner.ParseList(')');
      // ParseList also succeeds at the end of the text, so an unclosed :not( has to be caught
      // here.
      if (!test.inner || inner.AtEnd() || inner.Peek() != ')') return false;
      pos_ += inner.Position() + 1;
      test.kind = PseudoKind::kNot;
    } else if (name == "enabled") {
      test.kind = PseudoKind::kEnabled;
    } else if (name == "disabled") {
      // Builds the same test as ":not(:enabled)" by hand, so both names share IsEnabled and cannot
      // disagree. It does not use up a level of :not() nesting.
      test.kind = PseudoKind::kNot;
      auto enabled = std::make_shared<Selector::List>();
      Complex complex;
      Compound only;
      only.pseudos.push_back(PseudoTest{PseudoKind::kEnabled, 0, nullptr});
      complex.compounds.push_back(std::move(only));
      enabled->alternatives.push_back(std::move(complex));
      test.inner = std::move(enabled);
    } else if (name == "first-child") {
      test.kind = PseudoKind::kFirstChild;
    } else if (name == "last-child") {
      test.kind = PseudoKind::kLastChild;
    } else if (name == "only-child") {
      test.kind = PseudoKind::kOnlyChild;
    } else if (name == "empty") {
      test.kind = PseudoKind::kEmpty;
    } else if (name == "root") {
      test.kind = PseudoKind::kRoot;
    } else {
      const auto* found = std::find_if(std::begin(kStates), std::end(kStates),
                                       [&name](const StateName& entry) { return entry.name == name; });
      // An unknown name fails the whole selector list, not just this test.
      if (found == std::end(kStates)) return false;
      test.state = found->bits;
    }
    compound.pseudos.push_back(std::move(test));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// Matching after the classic right-to-left scheme: a failure tells how far up
// it reaches, so a chain of descendant combinators never backtracks without end.
enum class Outcome { kMatches, kFailsLocally, kFailsAllSiblings, kFailsCompletely };

// A disabled ancestor in the same document disables everything below it, so the walk goes up to
// the root.
bool IsEnabled(const Node& node) {
  for (const Node* at = &node; at != nullptr;) {
    if (at->state & state::kDisabled) return false;
    const auto up = at->ParentInDocument();
    at = up.get();
  }
  return true;
}

// Compares whole words separated by white space: "btn" is found in "big btn" but not in "btn-big".
bool HasWord(std::string_view list, std::string_view word) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && ascii::IsSpace(list[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < list.size() && !ascii::IsSpace(list[pos])) ++pos;
    if (pos > start && list.substr(start, pos - start) == word) return true;
  }
  return false;
}

bool AttributeMatches(const Node& node, const AttributeTest& test) {
  const std::string* value = node.Attribute(test.name);
  // A missing attribute fails every operator; one that is present but empty still passes kExists.
  if (value == nullptr) return false;
  const std::string_view have(*value);
  switch (test.op) {
    case AttributeOp::kExists: return true;
    case AttributeOp::kEquals: return have == test.value;
    case AttributeOp::kIncludes: return !test.value.empty() && HasWord(have, test.value);
    case AttributeOp::kDashMatch:
      // "en" matches "en" and "en-US" but not "english". The size test comes first so that the
      // index of the dash lies inside the value.
      return have == test.value ||
             (have.size() > test.value.size() && have.starts_with(test.value) && have[test.value.size()] == '-');
    // Every string starts with, ends with and contains the empty string, so an empty test value is
    // ruled out first; otherwise it would match any element that has the attribute.
    case AttributeOp::kPrefix: return !test.value.empty() && have.starts_with(test.value);
    case AttributeOp::kSuffix: return !test.value.empty() && have.ends_with(test.value);
    case AttributeOp::kSubstring: return !test.value.empty() && have.find(test.value) != std::string_view::npos;
  }
  return false;
}

// Declared ahead because :not() closes a circle: ListMatches, MatchFrom, CompoundMatches,
// PseudoMatches and back to ListMatches.
bool ListMatches(const Selector::List& list, const Node& node);

bool PseudoMatches(const Node& node, const PseudoTest& test) {
  switch (test.kind) {
    case PseudoKind::kState: return (node.state & test.state) != 0;
    case PseudoKind::kEnabled: return IsEnabled(node);
    // A root has no previous sibling either, so the parent is asked for as well; without that the
    // root would count as a first child. The next two cases do the same.
    case PseudoKind::kFirstChild: return node.ParentInDocument() && node.PreviousElementSibling() == nullptr;
    case PseudoKind::kLastChild: return node.ParentInDocument() && node.NextElementSibling() == nullptr;
    case PseudoKind::kOnlyChild:
      return node.ParentInDocument() && node.PreviousElementSibling() == nullptr &&
             node.NextElementSibling() == nullptr;
    case PseudoKind::kEmpty:
      // Text of white space alone counts as content; only text nodes of length zero are ignored.
      return std::none_of(node.children.begin(), node.children.end(),
                          [](const auto& child) { return child->IsElement() || !child->text.empty(); });
    case PseudoKind::kRoot: return node.ParentInDocument() == nullptr;
    case PseudoKind::kNot: return !ListMatches(*test.inner, node);
  }
  return false;
}

bool CompoundMatches(const Node& node, const Compound& compound) {
  if (!node.IsElement()) return false;
  if (!compound.tag.empty() && compound.tag != node.tag) return false;
  // Every id has to equal the one attribute, so "#a#b" matches nothing.
  for (const auto& id : compound.ids) {
    const std::string* value = node.Attribute("id");
    if (value == nullptr || *value != id) return false;
  }
  for (const auto& name : compound.classes) {
    const std::string* value = node.Attribute("class");
    if (value == nullptr || !HasWord(*value, name)) return false;
  }
  for (const auto& test : compound.attributes) {
    if (!AttributeMatches(node, test)) return false;
  }
  for (const auto& test : compound.pseudos) {
    if (!PseudoMatches(node, test)) return false;
  }
  return true;
}

// Tests compounds[index] on this node, then looks for a place for the rest of the chain. The
// outcome tells the caller's loop whether another candidate can help: a local failure allows the
// next sibling or ancestor, a sibling failure only another ancestor, a complete failure none.
Outcome MatchFrom(const Complex& complex, std::size_t index, const Node& node) {
  if (!CompoundMatches(node, complex.compounds[index])) return Outcome::kFailsLocally;
  if (index + 1 == complex.compounds.size()) return Outcome::kMatches;
  switch (complex.combinators[index]) {
    case Combinator::kDescendant:
      for (auto up = node.ParentInDocument(); up; up = up->ParentInDocument()) {
        const Outcome outcome = MatchFrom(complex, index + 1, *up);
        // For "div > p span", a nearest p whose parent is not a div fails only locally, so the
        // walk goes on to a p further up. A complete failure ends it, because higher ancestors
        // have even fewer nodes above them.
        if (outcome == Outcome::kMatches || outcome == Outcome::kFailsCompletely) return outcome;
      }
      return Outcome::kFailsCompletely;
    case Combinator::kChild: {
      const auto up = node.ParentInDocument();
      if (!up) return Outcome::kFailsCompletely;
      return MatchFrom(complex, index + 1, *up);
    }
    case Combinator::kAdjacent: {
      const Node* previous = node.PreviousElementSibling();
      // Earlier siblings would run out in the same way, but an ancestor may still have siblings
      // that fit, so an outer descendant walk goes on.
      if (previous == nullptr) return Outcome::kFailsAllSiblings;
      return MatchFrom(complex, index + 1, *previous);
    }
    case Combinator::kSibling:
      for (const Node* previous = node.PreviousElementSibling(); previous != nullptr;
           previous = previous->PreviousElementSibling()) {
        const Outcome outcome = MatchFrom(complex, index + 1, *previous);
        // Any outcome but a local failure is final for this row of siblings: it is either a match
        // or a failure that the earlier ones would share.
        if (outcome != Outcome::kFailsLocally) return outcome;
      }
      return Outcome::kFailsAllSiblings;
  }
  return Outcome::kFailsCompletely;
}

bool ListMatches(const Selector::List& list, const Node& node) {
  return std::any_of(list.alternatives.begin(), list.alternatives.end(),
                     [&node](const Complex& complex) { return MatchFrom(complex, 0, node) == Outcome::kMatches; });
}

}  // namespace

Selector Selector::Parse(std::string_view text) {
  Selector selector;
  Parser parser(text, 0);
  auto list = parser.ParseList('\0');
  // On failure the selector keeps its null list. The '\0' terminator lets ParseList stop at a null
  // character inside the text, and the AtEnd() test refuses such a selector.
  if (list && parser.AtEnd() && !list->alternatives.empty()) selector.list_ = std::move(list);
  return selector;
}

bool Selector::Matches(const detail::Node& node) const {
  return list_ != nullptr && node.IsElement() && ListMatches(*list_, node);
}

// Gives the highest specificity among the alternatives that match, not that of the whole list. For
// "li, ul li.x" on an li of class x inside a ul, the second wins with 1 class and 2 tags.
// "matched" is needed because a match through "*" counts no ids, classes or tags.
Specificity Selector::MatchSpecificity(const detail::Node& node, bool& matched) const {
  matched = false;
  Specificity best;
  if (list_ == nullptr || !node.IsElement()) return best;
  for (const Complex& complex : list_->alternatives) {
    if (MatchFrom(complex, 0, node) != Outcome::kMatches) continue;
    // The first match is taken as it is; later ones replace it only when they are higher.
    if (!matched || best < complex.specificity) best = complex.specificity;
    matched = true;
  }
  return best;
}

}  // namespace platform::htmlkit
