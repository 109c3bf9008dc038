/*
 * Decides which budget a document works under, charges loads and pictures to it, and reports the
 * caps that were met. Payer finds the document that answers for the current one, and its counters
 * are the ones CountLoad and SpendPicture raise, so nested frames draw on one shared allowance.
 * Refusals and cuts end in ReportCuts, which logs through the kit and remembers in a bit mask what
 * it has already said.
 */
#include "platform/htmlkit/dom/document_budget.h"

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/outside_text.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace platform::htmlkit {
namespace {

// The limit is a pointer to member, so the same table yields the figure from whichever budget
// applies to the document.
struct CapText {
  BudgetCap cap;
  std::string_view name;
  std::size_t DocumentBudget::*limit;  // null: a cap without a figure
};

// Holds one entry for each BudgetCap. A cap added to the enum without an entry here would be
// marked as reported by ReportCuts but print nothing.
constexpr std::array<CapText, 18> kCaps = {{
    {BudgetCap::kMarkupBytes, "markup size cap", &DocumentBudget::markup_bytes},
    {BudgetCap::kParserBytes, "parser memory cap", &DocumentBudget::parser_bytes},
    {BudgetCap::kElements, "element cap", &DocumentBudget::elements},
    {BudgetCap::kAttributes, "attribute cap", &DocumentBudget::attributes},
    {BudgetCap::kDepth, "nesting cap", &DocumentBudget::depth},
    {BudgetCap::kTableNesting, "table nesting cap", &DocumentBudget::table_nesting},
    {BudgetCap::kTableCells, "cap on table cells", &DocumentBudget::table_cells},
    {BudgetCap::kWords, "cap on words laid out", &DocumentBudget::words},
    {BudgetCap::kStyleBytes, "style sheet size cap", &DocumentBudget::style_bytes},
    {BudgetCap::kSelectorBytes, "cap on a rule's selector text", &DocumentBudget::selector_bytes},
    {BudgetCap::kSelectors, "selector cap", &DocumentBudget::selectors},
    {BudgetCap::kSelectorScans, "cap on descendant and sibling combinators", &DocumentBudget::selector_scans},
    {BudgetCap::kSearchingSelectors, "cap on selectors with such combinators", &DocumentBudget::searching_selectors},
    {BudgetCap::kLoads, "cap on loads", &DocumentBudget::loads},
    {BudgetCap::kFrames, "cap on frame documents", &DocumentBudget::frames},
    {BudgetCap::kPictureBytes, "cap on decoded pictures", &DocumentBudget::picture_bytes},
    {BudgetCap::kPictureWork, "cap on picture decoding", &DocumentBudget::picture_work},
    {BudgetCap::kPictureFormat, "cap on picture formats (PNG, JPEG, GIF, BMP and ICO only)", nullptr},
}};

}  // namespace

const DocumentBudget& Document::Budget() const noexcept {
  return origin_.kind == DocumentOrigin::Kind::kRemote ? kRemoteBudget : kProgramBudget;
}

const Document& Document::Payer() const {
  // The outermost document from the network answers for everything below it.
  const Document* remote = nullptr;
  // Walks to the top without stopping at the first match, so the last remote document found is the
  // outermost. For a program page with remote frame A that holds remote frame B, B's costs go to
  // A.
  for (const Document* at = this; at != nullptr; at = at->parent_) {
    if (at->origin_.kind == DocumentOrigin::Kind::kRemote) remote = at;
  }
  return remote != nullptr ? *remote : *this;
}

// as_const selects the const overload; without it this function would call itself.
Document& Document::Payer() { return const_cast<Document&>(std::as_const(*this).Payer()); }

// Counts a request when it is allowed, not when it succeeds. With a program payer nothing is
// counted. A frame document uses up both counters: with 16 loads and 4 frames, a fifth frame is
// refused as kFrames while 12 loads remain for pictures and style sheets. Once all 16 are gone,
// kLoads is reported for any kind.
bool Document::CountLoad(DataKind kind) {
  Document* remote = &Payer();
  if (remote->origin_.kind != DocumentOrigin::Kind::kRemote) return true;
  const DocumentBudget& budget = remote->Budget();
  BudgetCap cap = BudgetCap::kLoads;
  if (remote->loads_ < budget.loads) {
    if (kind != DataKind::kHtml) {
      ++remote->loads_;
      return true;
    }
    if (remote->frame_loads_ < budget.frames) {
      ++remote->loads_;
      ++remote->frame_loads_;
      return true;
    }
    cap = BudgetCap::kFrames;
  }
  remote->ReportCuts(static_cast<std::uint32_t>(cap));
  return false;
}

// Spending may exceed the budget, and the comparison keeps the unsigned subtraction from wrapping.
// Of 4 MiB, 3 MiB spent leaves 1 MiB, and 5 MiB spent leaves 0.
std::size_t Document::PictureBytesLeft() const {
  const Document& payer = Payer();
  const std::size_t budget = payer.Budget().picture_bytes;
  return budget > payer.picture_bytes_ ? budget - payer.picture_bytes_ : 0;
}

std::size_t Document::PictureWorkLeft() const {
  const Document& payer = Payer();
  const std::size_t budget = payer.Budget().picture_work;
  return budget > payer.picture_work_ ? budget - payer.picture_work_ : 0;
}

// The sums stop at SIZE_MAX instead of wrapping to a small number, which would reopen the budget.
// With SIZE_MAX - 10 spent, a further 50 adds just 10.
void Document::SpendPicture(std::size_t bytes, std::size_t work, std::uint32_t cut) {
  Document& payer = Payer();
  payer.picture_bytes_ += std::min(bytes, SIZE_MAX - payer.picture_bytes_);
  payer.picture_work_ += std::min(work, SIZE_MAX - payer.picture_work_);
  if (cut != 0) payer.ReportCuts(cut);
}

void Document::ReportCuts(std::uint32_t cuts) const {
  // Keeps only the bits not reported yet: with 0b100 reported, a call with 0b110 goes on with
  // 0b010. The mask is mutable so that const callers can report.
  cuts &= ~reported_cuts_;
  if (cuts == 0) return;
  reported_cuts_ |= cuts;
  // The URL came from outside: no control character may split the line.
  const std::string where =
      origin_.url.empty()
          ? std::string("a page of the program")
          : platform::os::Utf8FromWide(platform::os::StripControlCharacters(platform::os::WideFromUtf8(origin_.url)));
  for (const auto& entry : kCaps) {
    if ((cuts & static_cast<std::uint32_t>(entry.cap)) == 0) continue;
    // The figure comes from this document's own budget, so a remote one that meets kElements logs
    // "cut at the element cap (512)". An entry without a limit gets no figure.
    const std::string figure = entry.limit != nullptr ? " (" + std::to_string(Budget().*entry.limit) + ")" : "";
    kit_->Report("htmlkit: " + where + ": cut at the " + std::string(entry.name) + figure);
  }
}

}  // namespace platform::htmlkit
