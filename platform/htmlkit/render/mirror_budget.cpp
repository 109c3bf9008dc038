#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/render/litehtml_internals.h"
#include "platform/htmlkit/render/mirror.h"
#include "platform/htmlkit/render/table_spans.h"

#include <algorithm>
#include <utility>

namespace platform::htmlkit {
namespace {

bool IsTable(litehtml::style_display display) {
  return display == litehtml::display_table || display == litehtml::display_inline_table;
}

// How a table part is laid out once tables nest too deep: as plain blocks, so
// that its content still shows.
std::optional<litehtml::style_display> Flattened(litehtml::style_display display) {
  switch (display) {
    case litehtml::display_inline_table: return litehtml::display_inline_block;
    case litehtml::display_table:
    case litehtml::display_table_caption:
    case litehtml::display_table_cell:
    case litehtml::display_table_footer_group:
    case litehtml::display_table_header_group:
    case litehtml::display_table_row:
    case litehtml::display_table_row_group: return litehtml::display_block;
    case litehtml::display_table_column:
    case litehtml::display_table_column_group: return litehtml::display_none;
    default: return std::nullopt;
  }
}

// Combinators that make the matcher try every ancestor or earlier sibling.
std::size_t Scans(const litehtml::css_selector& selector) {
  std::size_t scans = 0;
  for (const litehtml::css_selector* at = &selector; at->m_left; at = at->m_left.get()) {
    if (at->m_combinator == litehtml::combinator_descendant ||
        at->m_combinator == litehtml::combinator_general_sibling) {
      ++scans;
    }
  }
  return scans;
}

}  // namespace

// A table lays its cells out several times to size its columns, so tables
// in tables multiply layout work by the level, and each cell of its grid
// (spanned ones too) is kept and visited. Past the nesting cap, or past what
// is left of the document's cells, a table and every table part inside it
// are laid out as blocks. Anonymous tables (around table parts outside a
// table) count too.
void Mirror::CapTables() {
  const DocumentBudget& budget = document_.Budget();
  std::uint32_t cuts = 0;
  std::size_t cells_left = budget.table_cells;
  struct Visit {
    litehtml::element* element;
    std::size_t tables;  // tables it is in, itself included
    bool flat;           // laid out as blocks
  };
  std::vector<Visit> stack{{html_->root().get(), outer_tables_, false}};
  while (!stack.empty()) {
    auto [element, tables, flat] = stack.back();
    stack.pop_back();
    if (IsTable(element->get_display())) {
      ++tables;
      if (!flat && tables > budget.table_nesting) {
        flat = true;
        cuts |= static_cast<std::uint32_t>(BudgetCap::kTableNesting);
      } else if (!flat) {
        const std::size_t cells = TableGridCells(*element, cells_left);
        flat = cells > cells_left;
        cells_left -= flat ? 0 : cells;
        if (flat) cuts |= static_cast<std::uint32_t>(BudgetCap::kTableCells);
      }
    }
    if (flat) {
      if (const auto flattened = Flattened(element->get_display())) {
        litehtml_internals::SetDisplay(*element, *flattened);
      }
    }
    if (const auto* frame = dynamic_cast<const FrameTag*>(element)) frame_tables_[frame->Node().get()] = tables;
    for (std::size_t index = element->get_children_count(); index > 0; --index) {
      stack.push_back({element->get_child(static_cast<int>(index - 1)).get(), tables, flat});
    }
  }
  document_.ReportCuts(cuts);
}

// litehtml tries every ancestor for a descendant combinator (every earlier
// sibling for a general sibling one), again for each such combinator to its
// left: a selector costs the nesting depth to the power of their number, on
// every element. Selectors past the budget are left out.
void Mirror::CapSelectors(litehtml::css& sheet) {
  const DocumentBudget& budget = document_.Budget();
  auto& selectors = litehtml_internals::Selectors(sheet);
  std::uint32_t cuts = 0;
  std::size_t searching = 0;
  std::erase_if(selectors, [&](const litehtml::css_selector::ptr& selector) {
    const std::size_t scans = Scans(*selector);
    if (scans > budget.selector_scans) {
      cuts |= static_cast<std::uint32_t>(BudgetCap::kSelectorScans);
      return true;
    }
    if (scans > 0 && ++searching > budget.searching_selectors) {
      cuts |= static_cast<std::uint32_t>(BudgetCap::kSearchingSelectors);
      return true;
    }
    return false;
  });
  if (selectors.size() > budget.selectors) {
    selectors.resize(budget.selectors);
    cuts |= static_cast<std::uint32_t>(BudgetCap::kSelectors);
  }
  document_.ReportCuts(cuts);
}

std::size_t Mirror::TablesAround(const detail::Node* frame) const {
  const auto found = frame_tables_.find(frame);
  return found != frame_tables_.end() ? found->second : outer_tables_;
}

litehtml::size Mirror::LayOutFrame(int width, int viewport_height) {
  const bool natural = width < 0;
  std::optional<LaidOut>& cached = natural ? natural_layout_ : current_layout_;
  if (cached && cached->width == width && cached->viewport_height == viewport_height) return cached->size;
  container_.SetViewport(natural ? kUnbounded : width, viewport_height);
  litehtml::size size;
  if (natural) {
    size.width = html_->render(kUnbounded);
    html_->render(std::max(size.width, 1));
  } else {
    size.width = html_->render(std::max(width, 1));
  }
  size.height = html_->height();
  // Either way the copy is now laid out as this call left it.
  current_layout_.reset();
  cached = LaidOut{width, viewport_height, size};
  return size;
}

void Mirror::ForgetLayout() {
  natural_layout_.reset();
  current_layout_.reset();
}

}  // namespace platform::htmlkit
