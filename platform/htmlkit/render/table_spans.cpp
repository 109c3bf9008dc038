/*
 * Reads cell spans within fixed bounds and counts the grid cells a table would need, without
 * laying it out. The count collects the rows, places each row's cells from left to right around
 * those reaching down from above, and multiplies the rows by the widest row. It gives up as soon
 * as the limit is passed, so a result above the limit means too many, not an exact number.
 */
#include "platform/htmlkit/render/table_spans.h"

#include "platform/htmlkit/dom/ascii.h"

#include <litehtml/element.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::htmlkit {
namespace {

constexpr std::uint32_t kMaxColumnSpan = 1000;
constexpr std::uint32_t kMaxRowSpan = 65534;

// HTML's non-negative integer, at most `max` (larger numbers are `max`).
std::optional<std::uint32_t> NonNegativeNumber(const std::string* text, std::uint32_t max) {
  if (text == nullptr) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty() && ascii::IsSpace(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  for (; !rest.empty() && rest.front() >= '0' && rest.front() <= '9'; rest.remove_prefix(1)) {
    // Stopping at max + 1 keeps a long run of digits from overflowing. With a max of 1000, "1200"
    // goes 1, 12, 120, 1001 and is returned as 1000.
    value = std::min(value * 10 + static_cast<std::uint32_t>(rest.front() - '0'), max + 1);
  }
  return std::min(value, max);
}

bool IsRowGroup(litehtml::style_display display) {
  return display == litehtml::display_table_row_group || display == litehtml::display_table_header_group ||
         display == litehtml::display_table_footer_group;
}

// The elements of a display below `parent`, looking into row groups as the
// renderer's table does.
void CollectInTable(const litehtml::element& parent, litehtml::style_display wanted,
                    std::vector<const litehtml::element*>& out) {
  for (std::size_t index = 0; index < parent.get_children_count(); ++index) {
    const auto child = parent.get_child(static_cast<int>(index));
    if (IsRowGroup(child->get_display())) {
      CollectInTable(*child, wanted, out);
    } else if (child->get_display() == wanted) {
      out.push_back(child.get());
    }
  }
}

std::uint32_t SpanOf(const litehtml::element& cell, const char* name) {
  // A missing attribute reads as "1". The wider row bound serves both names here.
  const char* text = cell.get_attr(name, "1");
  const std::string value(text != nullptr ? text : "1");
  return NonNegativeNumber(&value, kMaxRowSpan).value_or(1);
}

}  // namespace

std::string ColumnSpan(const std::string* text) {
  return std::to_string(std::max<std::uint32_t>(NonNegativeNumber(text, kMaxColumnSpan).value_or(1), 1));
}

std::string RowSpan(const std::string* text) {
  // Unlike a column span, a row span of 0 is kept as 0.
  return std::to_string(NonNegativeNumber(text, kMaxRowSpan).value_or(1));
}

std::size_t TableGridCells(const litehtml::element& table, std::size_t limit) {
  std::vector<const litehtml::element*> rows;
  CollectInTable(table, litehtml::display_table_row, rows);
  std::vector<std::size_t> busy_until;  // by column: the first row no cell from above covers
  std::size_t width = 0;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::vector<const litehtml::element*> cells;
    CollectInTable(*rows[row], litehtml::display_table_cell, cells);
    std::size_t column = 0;
    for (const litehtml::element* cell : cells) {
      while (column < busy_until.size() && busy_until[column] > row) ++column;
      const std::size_t columns = std::max<std::uint32_t>(SpanOf(*cell, "colspan"), 1);
      const std::size_t down = SpanOf(*cell, "rowspan");
      if (busy_until.size() < column + columns) busy_until.resize(column + columns, 0);
      // A row span of 0 covers just its own row here. If row 0 holds a cell with rowspan 2 and a
      // plain one, column 0 is busy until row 2, so a single cell in row 1 goes to column 1; the
      // grid is 2 by 2, or 4 cells.
      for (std::size_t at = column; at < column + columns; ++at) busy_until[at] = row + std::max<std::size_t>(down, 1);
      column += columns;
      if (column > limit) return limit + 1;
    }
    // Columns still covered to the right of a row's last cell need no count here: the row that set
    // them already widened the grid.
    width = std::max(width, column);
    // Dividing avoids a product that could overflow. With a limit of 10 and a width of 3, three
    // rows pass (9 cells) and four do not (12).
    if (width != 0 && rows.size() > limit / width) return limit + 1;
  }
  return rows.size() * width;
}

}  // namespace platform::htmlkit
