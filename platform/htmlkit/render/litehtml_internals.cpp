#include "platform/htmlkit/render/litehtml_internals.h"

#include <litehtml/document.h>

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

typename FixTablesTag::Type MemberOf(FixTablesTag);

template struct Expose<FixTablesTag, &litehtml::document::fix_tables_layout>;

}  // namespace

void FixTablesLayout(litehtml::document& document) { (document.*MemberOf(FixTablesTag{}))(); }

}  // namespace platform::htmlkit::litehtml_internals
