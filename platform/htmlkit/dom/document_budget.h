#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::htmlkit {

// What one document may cost whatever the shape of its markup. The program's
// own pages get room to spare; a document from the network gets caps under
// which its worst page still lays out in milliseconds.
struct DocumentBudget {
  std::size_t markup_bytes = 0;         // longer markup is cut at this length
  std::size_t parser_bytes = 0;         // what the HTML parser may allocate for one parse
  std::size_t elements = 0;             // elements in the document
  std::size_t attributes = 0;           // attributes of one element
  std::size_t depth = 0;                // element nesting, the depth layout recurses to
  std::size_t table_nesting = 0;        // tables inside tables, however made
  std::size_t table_cells = 0;          // cells of the grids of its tables, spanned ones included
  std::size_t words = 0;                // words and spaces of text laid out
  std::size_t word_bytes = 0;           // a longer word is laid out in pieces of this size
  std::size_t style_bytes = 0;          // the page's style sheets together
  std::size_t selector_bytes = 0;       // the selector text of one rule of the page
  std::size_t selectors = 0;            // selectors of the page's style sheets
  std::size_t selector_scans = 0;       // descendant and general sibling combinators in one selector
  std::size_t searching_selectors = 0;  // selectors with such a combinator
  // What a document from the network asks for, its frames' requests included.
  std::size_t loads = 0;   // pictures, style sheets and frame documents
  std::size_t frames = 0;  // frame documents
  // The decoded bytes of all its pictures (its frames' included), the pixels
  // their decoders may produce (a progressive JPEG's once for each scan), and
  // whether a picture may be of any format or only of the web's raster ones.
  std::size_t picture_bytes = 0;
  std::size_t picture_work = 0;
  bool any_picture_format = false;
};

// The program's own pages: markup it ships or hands over.
inline constexpr DocumentBudget kProgramBudget{
    .markup_bytes = std::size_t{4} << 20,
    .parser_bytes = std::size_t{32} << 20,
    .elements = 65536,
    .attributes = 256,
    .depth = 160,
    .table_nesting = 8,
    .table_cells = std::size_t{1} << 20,
    .words = SIZE_MAX,
    .word_bytes = SIZE_MAX,
    .style_bytes = std::size_t{4} << 20,
    .selector_bytes = SIZE_MAX,
    .selectors = SIZE_MAX,
    .selector_scans = SIZE_MAX,
    .searching_selectors = SIZE_MAX,
    .loads = SIZE_MAX,
    .frames = SIZE_MAX,
    .picture_bytes = std::size_t{256} << 20,
    .picture_work = std::size_t{1} << 32,
    .any_picture_format = true,
};

// Documents loaded from the network (banner, remote toasters, remote content).
inline constexpr DocumentBudget kRemoteBudget{
    .markup_bytes = std::size_t{32} << 10,
    .parser_bytes = std::size_t{2} << 20,
    .elements = 512,
    .attributes = 32,
    .depth = 32,
    .table_nesting = 2,
    .table_cells = 4096,
    .words = 2048,
    .word_bytes = 256,
    .style_bytes = std::size_t{32} << 10,
    .selector_bytes = 1024,
    .selectors = 128,
    .selector_scans = 1,
    .searching_selectors = 16,
    .loads = 16,
    .frames = 4,
    .picture_bytes = std::size_t{4} << 20,
    .picture_work = std::size_t{32} << 20,
    .any_picture_format = false,
};

// The caps a document can run into; each is reported once per load.
enum class BudgetCap : std::uint32_t {
  kMarkupBytes = 1u << 0,
  kParserBytes = 1u << 1,
  kElements = 1u << 2,
  kAttributes = 1u << 3,
  kDepth = 1u << 4,
  kTableNesting = 1u << 5,
  kStyleBytes = 1u << 6,
  kSelectors = 1u << 7,
  kSelectorScans = 1u << 8,
  kLoads = 1u << 9,
  kFrames = 1u << 10,
  kWords = 1u << 11,
  kSearchingSelectors = 1u << 12,
  kSelectorBytes = 1u << 13,
  kPictureBytes = 1u << 14,
  kPictureFormat = 1u << 15,
  kPictureWork = 1u << 16,
  kTableCells = 1u << 17,
};

}  // namespace platform::htmlkit
