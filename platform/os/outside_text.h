#pragma once

#include <string>
#include <string_view>

namespace platform::os {

// C0, DEL, C1, U+2028 and U+2029: characters that can end or split a line.
bool IsControlCharacter(wchar_t c);

// Removes control characters (C0, DEL, C1, U+2028, U+2029) from a text that
// came from outside (a back end, a client, another program's output), so that
// it cannot forge or split a line of a log or a file; a tab becomes a blank.
std::wstring StripControlCharacters(std::wstring_view text);

}  // namespace platform::os
