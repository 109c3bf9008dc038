#pragma once

#include <litehtml/html.h>
#include <litehtml/stylesheet.h>

// Everything the kit reaches inside litehtml 0.6 beyond its public interface
// is here and nowhere else.
namespace platform::htmlkit::litehtml_internals {

// Wraps table parts without their table, row or row group in anonymous boxes
// (litehtml does this only while it parses markup itself).
void FixTablesLayout(litehtml::document& document);

// Changes an element's computed display after its styles were parsed
// (false for an element that is not a tag).
bool SetDisplay(litehtml::element& element, litehtml::style_display display);

// The parsed selectors of a style sheet, to leave some out before it is used.
litehtml::css_selector::vector& Selectors(litehtml::css& sheet);

}  // namespace platform::htmlkit::litehtml_internals
