#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// How one writer call becomes bytes of the service log (UTF-16LE).
namespace Veilpath {

// Local time as ctime writes it, without its line feed (24 characters), or
// "invalid" when the time cannot be converted.
std::wstring LogTimeText(std::time_t when);

struct LogRecordParts {
  bool time_stamp = false;
  bool end_of_line = false;
  bool openvpn_line = false;
};

// The bytes of one writer call: with a time stamp "<time> --- ", for an
// OpenVPN line "OVPN: ", the stripped text, and with end of line CR LF.
std::string ComposeLogRecord(const LogRecordParts& parts, std::wstring_view text, std::time_t when);

}  // namespace Veilpath
