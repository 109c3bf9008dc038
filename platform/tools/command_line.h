#pragma once

#include <string>
#include <string_view>
#include <vector>

// Command lines written as one text, split the way programs built with the
// common C runtime split theirs: blanks and tabs separate arguments outside
// double quotes; quotes group and are removed; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n and a literal quote;
// "" inside a quoted part is a literal quote; other backslashes stay.
namespace platform::tools {

std::vector<std::string> SplitCommandLine(std::string_view line);
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// The text in double quotes, written so that SplitCommandLine gives it back
// unchanged as (the rest of) one argument: a quote inside becomes \", and
// backslashes before a quote, or before the closing one, are doubled. A text
// without quotes or a final backslash is only wrapped.
std::string QuoteArgument(std::string_view text);
std::wstring QuoteArgument(std::wstring_view text);

// A "tag=value" argument; the tag is compared without case.
struct TaggedArgument {
  std::string tag;  // lower case
  std::string value;
};

// Splits "tag=value"; false when there is no '=' or no tag.
bool SplitTag(std::string_view argument, TaggedArgument& out);

bool EqualsNoCase(std::string_view a, std::string_view b);

// The text with every control character replaced by '?', fit for a log or a terminal.
std::string Printable(std::string_view text);

}  // namespace platform::tools
