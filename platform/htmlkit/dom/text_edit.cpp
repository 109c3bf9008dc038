/*
 * Edits the UTF-8 text, caret and selection held in a node's control state, so a later TextEdit on
 * the same node carries on where an earlier one stopped. The constructor fills that state from the
 * element's value if nothing has set it yet. Both selection ends are byte offsets, may stand in
 * either order, and are equal when nothing is selected; selection_end serves as the caret. Public
 * methods check for a null node before they touch the state or call DeleteSelection, which does
 * not check.
 */
#include "platform/htmlkit/dom/text_edit.h"

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/os/utf8.h"

#include <algorithm>

namespace platform::htmlkit {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back one byte, then over continuation bytes to the lead byte. In "aé" (3 bytes), position
// 3 goes to 2, a continuation byte, and on to 1.
std::size_t PreviousBoundary(const std::string& text, std::size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && IsContinuation(text[pos])) --pos;
  return pos;
}

std::size_t NextBoundary(const std::string& text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  ++pos;
  while (pos < text.size() && IsContinuation(text[pos])) ++pos;
  return pos;
}

// Counts code points from the start; a count past the end gives the text's size. In "aé", 2
// characters give offset 3.
std::size_t ByteOffsetOfCharacter(const std::string& text, std::size_t characters) {
  std::size_t pos = 0;
  while (characters > 0 && pos < text.size()) {
    pos = NextBoundary(text, pos);
    --characters;
  }
  return pos;
}

}  // namespace

TextEdit::TextEdit(const Element& element) : element_(element), node_(element.Raw()) { Begin(); }

void TextEdit::Begin() {
  // Once text_set is true the stored text holds the user's edits, and reading the element's value
  // again would overwrite them.
  if (node_ == nullptr || node_->control.text_set) return;
  // The markup's value is where editing starts.
  node_->control.text = element_.GetValue().ToText();
  node_->control.text_set = true;
  node_->control.selection_start = node_->control.selection_end = node_->control.text.size();
}

void TextEdit::Changed() {
  if (node_ != nullptr && node_->document != nullptr) node_->document->MarkChanged();
}

// Leaves the caret where the removed range began. It does not call Changed, so a caller that gets
// true has to.
bool TextEdit::DeleteSelection() {
  auto& control = node_->control;
  const std::size_t from = std::min(control.selection_start, control.selection_end);
  const std::size_t to = std::max(control.selection_start, control.selection_end);
  if (from == to) return false;
  control.text.erase(from, to - from);
  control.selection_start = control.selection_end = from;
  return true;
}

bool TextEdit::Insert(char32_t character) {
  if (node_ == nullptr) return false;
  auto& control = node_->control;
  // The result is not needed: the character replaces a selection if there is one, and is otherwise
  // inserted at the caret.
  DeleteSelection();
  std::string bytes;
  platform::os::utf8::AppendUtf8(bytes, character);
  // An offset past the end of the text would make insert throw, hence the clamp.
  const std::size_t at = std::min(control.selection_end, control.text.size());
  control.text.insert(at, bytes);
  control.selection_start = control.selection_end = at + bytes.size();
  Changed();
  return true;
}

bool TextEdit::DeleteBackward() {
  if (node_ == nullptr) return false;
  auto& control = node_->control;
  // Removing a selection is the whole effect of the key; a further character goes only when
  // nothing was selected.
  if (!DeleteSelection()) {
    const std::size_t at = std::min(control.selection_end, control.text.size());
    if (at == 0) return false;
    const std::size_t from = PreviousBoundary(control.text, at);
    control.text.erase(from, at - from);
    control.selection_start = control.selection_end = from;
  }
  Changed();
  return true;
}

bool TextEdit::DeleteForward() {
  if (node_ == nullptr) return false;
  auto& control = node_->control;
  if (!DeleteSelection()) {
    const std::size_t at = std::min(control.selection_end, control.text.size());
    if (at >= control.text.size()) return false;
    // The caret offset stays valid, since only bytes after it are removed.
    control.text.erase(at, NextBoundary(control.text, at) - at);
  }
  Changed();
  return true;
}

// Counts in characters and stops at either end of the text. A selection collapses, with the
// movement measured from selection_end.
void TextEdit::MoveCaret(int steps) {
  if (node_ == nullptr) return;
  auto& control = node_->control;
  std::size_t at = std::min(control.selection_end, control.text.size());
  for (; steps < 0; ++steps) at = PreviousBoundary(control.text, at);
  for (; steps > 0; --steps) at = NextBoundary(control.text, at);
  control.selection_start = control.selection_end = at;
  Changed();
}

void TextEdit::MoveCaretToEnd(bool end) {
  if (node_ == nullptr) return;
  auto& control = node_->control;
  control.selection_start = control.selection_end = end ? control.text.size() : 0;
  Changed();
}

void TextEdit::Select(std::size_t start, std::size_t end) {
  if (node_ == nullptr) return;
  auto& control = node_->control;
  control.selection_start = ByteOffsetOfCharacter(control.text, start);
  control.selection_end = ByteOffsetOfCharacter(control.text, end);
  Changed();
}

}  // namespace platform::htmlkit
