#include "client/ui_lib/text_conversion.h"

#include "platform/os/utf8.h"

std::string ToUtf8(std::wstring_view text) { return platform::os::Utf8FromWide(text); }

std::string ToAnsi(std::wstring_view text) { return ToUtf8(text); }
