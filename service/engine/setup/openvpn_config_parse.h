#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An OpenVPN configuration text read as OpenVPN 2.6 reads its configuration
// file: a byte-order mark before the first line, "#" and ";" comments, double
// and single quotes, backslash escapes, a leading "--", and inline blocks that
// end at the first line starting with their end tag. Whatever OpenVPN could
// read differently (a line it would read in pieces, words it would drop
// unseen, a control character) is refused instead of guessed.
namespace Veilpath {

struct OpenVpnDirective {
  std::size_t line = 0;                    // where it starts, from 1
  std::string name;                        // without its "--"
  std::vector<std::string> parameters;     // printable ASCII each
  std::optional<std::string> inline_text;  // "<name>" ... "</name>": the lines between, each ending in "\n"

  bool operator==(const OpenVpnDirective&) const = default;
};

struct OpenVpnConfigRefusal {
  std::size_t line = 0;  // 0: the text as a whole
  std::string reason;    // printable ASCII

  bool operator==(const OpenVpnConfigRefusal&) const = default;
};

// The longest line, its line feed included, that OpenVPN reads whole: inside
// inline blocks it reads 255 bytes at a time, elsewhere 256.
inline constexpr std::size_t kMaxOpenVpnLineBytes = 255;
// OpenVPN reads at most this many words of a line and drops the rest unseen.
inline constexpr std::size_t kMaxOpenVpnWords = 16;
// Far more than any configuration the back end sends.
inline constexpr std::size_t kMaxOpenVpnConfigBytes = 1 << 20;

struct ParsedOpenVpnConfig {
  std::vector<OpenVpnDirective> directives;  // those before the refused line
  std::optional<OpenVpnConfigRefusal> refusal;
};

ParsedOpenVpnConfig ParseOpenVpnConfig(std::string_view text);

// Lines without their line feed; a final line feed ends the last line.
std::vector<std::string_view> SplitOpenVpnLines(std::string_view text);

// Why OpenVPN might read one line (without its line feed) as something else
// than one line of text: its length or a control character. None when it
// reads it whole.
std::optional<std::string> OpenVpnLineFault(std::string_view line);

}  // namespace Veilpath
