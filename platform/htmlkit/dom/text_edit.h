#pragma once

#include "platform/htmlkit/dom/element.h"

#include <cstddef>

namespace platform::htmlkit {

namespace detail {
struct Node;
}

// Editing of a text control's value (UTF-8, caret and selection on character
// boundaries); every change marks the document changed.
class TextEdit {
 public:
  explicit TextEdit(const Element& element);

  bool Insert(char32_t character);
  bool DeleteBackward();
  bool DeleteForward();
  void MoveCaret(int steps);
  void MoveCaretToEnd(bool end);
  // Selects characters [start, end), clamped to the text.
  void Select(std::size_t start, std::size_t end);

 private:
  void Begin();
  void Changed();
  bool DeleteSelection();

  Element element_;
  detail::Node* node_;
};

}  // namespace platform::htmlkit
