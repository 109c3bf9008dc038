#pragma once

#include "platform/os/clock.h"

#include <filesystem>
#include <string_view>

// WriteUiLog: appends one line to the client's log (UiLogFile; the file
// 0600, its folders 0700): the local time as ctime gives it without its line
// end, " - ", the text without its control characters (so that no text can
// end its line early or forge another) and a line end. A log that cannot be
// opened (no folder of the user's, a link in its place) drops the line.
void WriteUiLog(std::wstring_view text, platform::os::Clock& clock = platform::os::RealClock::Instance());
void WriteUiLog(const std::filesystem::path& file, std::wstring_view text, platform::os::Clock& clock);
