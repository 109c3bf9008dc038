#pragma once

#include <cstddef>
#include <string>

namespace litehtml {
class element;
}

namespace platform::htmlkit {

// A cell's spans as HTML reads them: spaces, an optional '+', digits (what
// follows ignored); colspan 1 to 1000 (no number, or 0: 1), rowspan 0 to
// 65534 (no number: 1). The renderer takes the text as a number of its own
// and makes that many grid cells, so its copy gets these.
std::string ColumnSpan(const std::string* text);
std::string RowSpan(const std::string* text);

// The cells of the grid a table lays out: its rows times its widest row, a
// row as wide as its cells' column spans and the cells spanning down into it
// from rows above. Counting stops once past `limit`.
std::size_t TableGridCells(const litehtml::element& table, std::size_t limit);

}  // namespace platform::htmlkit
