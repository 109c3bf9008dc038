#pragma once

#include <optional>
#include <string>
#include <string_view>

// A settings binding "<scheme>:<folder>/<section>/<key>" split as the pattern
// "^(.+):.+/(.+)/(.+)" matches a whole text (ECMAScript: greedy groups, '.'
// no line terminator: LF, CR, U+2028, U+2029): the scheme up to the last ':' that leaves such a rest,
// the section and key the last two pieces of it. Plain string code with the
// same captures: a page's text may be long enough to exhaust a regular
// expression's stack.
struct PropertyBinding {
  std::wstring scheme;
  std::wstring section;
  std::wstring key;
  bool operator==(const PropertyBinding&) const = default;
};

std::optional<PropertyBinding> MatchPropertyBinding(std::wstring_view binding);
