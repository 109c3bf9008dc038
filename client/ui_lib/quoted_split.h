#pragma once

#include <string>
#include <string_view>
#include <vector>

// The library's tokenizer: pieces of a text between separator characters,
// empty pieces dropped. A piece that starts with a backtick runs to the next
// backtick, so it may hold separators; without a closing backtick it is an
// ordinary piece and keeps its backtick.
enum class Backticks {
  kRemove,  // the quoted piece loses both backticks and ends at the closing one
  kKeep,    // the quoted piece keeps them and runs on to the next separator
};
std::vector<std::wstring> SplitQuoted(std::wstring_view text, wchar_t separator, Backticks backticks);

// Without quoting: a backtick is an ordinary character. Empty pieces dropped.
std::vector<std::wstring> SplitPlain(std::wstring_view text, std::wstring_view separator);
