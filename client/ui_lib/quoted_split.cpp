/*
 * Splits text into non-empty pieces, either with backtick quoting or by a plain separator string;
 * both functions walk one position forward through the text.
 */
#include "client/ui_lib/quoted_split.h"

namespace {

constexpr wchar_t kQuote = L'`';

}  // namespace

std::vector<std::wstring> SplitQuoted(std::wstring_view text, wchar_t separator, Backticks backticks) {
  std::vector<std::wstring> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == separator) {
      ++at;
      continue;
    }
    std::wstring piece;
    // Without a closing backtick this is npos, and the piece is read as ordinary text below.
    const std::size_t close = text[at] == kQuote ? text.find(kQuote, at + 1) : std::wstring_view::npos;
    if (close != std::wstring_view::npos) {
      if (backticks == Backticks::kRemove) {
        // With a comma as separator, `a,b`c gives the two pieces a,b and c here; with kKeep it
        // stays the single piece `a,b`c.
        piece = text.substr(at + 1, close - at - 1);
        at = close + 1;
        if (!piece.empty()) pieces.push_back(std::move(piece));
        continue;
      }
      piece = text.substr(at, close - at + 1);
      at = close + 1;
    }
    const std::size_t end = std::min(text.find(separator, at), text.size());
    piece += text.substr(at, end - at);
    at = end;
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<std::wstring> SplitPlain(std::wstring_view text, std::wstring_view separator) {
  std::vector<std::wstring> pieces;
  // An empty separator is found at every position, so the loop below would never advance.
  if (separator.empty()) {
    if (!text.empty()) pieces.emplace_back(text);
    return pieces;
  }
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(separator, at), text.size());
    if (end > at) pieces.emplace_back(text.substr(at, end - at));
    // After the last piece, end is the text size, so this steps past it and ends the loop.
    at = end + separator.size();
  }
  return pieces;
}
