#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::htmlkit {

// A page style sheet as litehtml reads it (a rule's block ends at its first
// '}', an @-rule's at its matching one), written again rule by rule without
// comments. litehtml parses a selector once for each combinator in it and
// copies the rest of it each time, so a rule whose selector text is longer
// than `max_selector_bytes` is left out (`cut` is set), as is an @-rule
// inside an @-rule.
std::string BoundedStyleSheet(std::string_view css, std::size_t max_selector_bytes, bool& cut);

}  // namespace platform::htmlkit
