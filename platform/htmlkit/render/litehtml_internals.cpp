/*
 * Reaches private members of litehtml through explicit template instantiations, whose arguments
 * are exempt from access checks. Each tag struct gives the type of one member pointer, and
 * instantiating Expose with that member defines a MemberOf overload that returns it. The functions
 * at the end pick their overload by tag and apply the pointer to the object they are given.
 */
#include "platform/htmlkit/render/litehtml_internals.h"

#include <litehtml/document.h>
#include <litehtml/html_tag.h>

namespace platform::htmlkit::litehtml_internals {
namespace {

// An explicit instantiation may name a private member; the friend function it
// defines hands the member pointer out.
struct FixTablesTag {
  using Type = void (litehtml::document::*)();
};

template <typename Tag, typename Tag::Type Member>
struct Expose {
  friend typename Tag::Type MemberOf(Tag) { return Member; }
};

// Needed besides the friend definition: Expose is not associated with the tag type, so lookup by
// argument alone would not find the friend.
typename FixTablesTag::Type MemberOf(FixTablesTag);
template struct Expose<FixTablesTag, &litehtml::document::fix_tables_layout>;

struct DisplayTag {
  using Type = litehtml::style_display litehtml::html_tag::*;
};
typename DisplayTag::Type MemberOf(DisplayTag);
template struct Expose<DisplayTag, &litehtml::html_tag::m_display>;

struct SelectorsTag {
  using Type = litehtml::css_selector::vector litehtml::css::*;
};
typename SelectorsTag::Type MemberOf(SelectorsTag);
template struct Expose<SelectorsTag, &litehtml::css::m_selectors>;

}  // namespace

void FixTablesLayout(litehtml::document& document) { (document.*MemberOf(FixTablesTag{}))(); }

bool SetDisplay(litehtml::element& element, litehtml::style_display display) {
  auto* tag = dynamic_cast<litehtml::html_tag*>(&element);
  if (tag == nullptr) return false;
  tag->*MemberOf(DisplayTag{}) = display;
  return true;
}

litehtml::css_selector::vector& Selectors(litehtml::css& sheet) { return sheet.*MemberOf(SelectorsTag{}); }

}  // namespace platform::htmlkit::litehtml_internals
