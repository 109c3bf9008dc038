#pragma once

#include <cstdint>
#include <string_view>

// The service log writer. Each call opens "log/Veilpath.log" in the data
// folder, appends in one write and closes it; texts are UTF-16LE lines
// "<ctime text> --- [OVPN: ]<text>" CR LF.
namespace Veilpath {

// The one writer. A call from a silenced thread, or with the same text as
// the previous call (LastLogText), writes nothing. Outside texts lose their
// control characters; CR LF is the writer's own. Never throws.
void WriteLog(bool time_stamp, std::wstring_view text, bool end_of_line, bool openvpn_line) noexcept;

// SilencedThreads: the refresh thread silences itself while it repeats a
// known failure.
void AddSilencedThread(std::uint32_t thread_id);
void RemoveSilencedThread(std::uint32_t thread_id);

}  // namespace Veilpath
