#pragma once

#include <litehtml/html.h>

// Everything the kit reaches inside litehtml 0.6 beyond its public interface
// is here and nowhere else.
namespace platform::htmlkit::litehtml_internals {

// Wraps table parts without their table, row or row group in anonymous boxes
// (litehtml does this only while it parses markup itself).
void FixTablesLayout(litehtml::document& document);

}  // namespace platform::htmlkit::litehtml_internals
