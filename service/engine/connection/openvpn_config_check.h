#pragma once

#include <optional>
#include <string>
#include <string_view>

// The configuration files come from the back end and OpenVPN runs as root:
// a directive that runs a program, loads code, opens a control port or
// writes a file must never reach it.
namespace Veilpath {

struct RefusedDirective {
  std::string name;    // as the configuration names it, without "--"
  std::string reason;  // "runs a program", "loads code", ...

  bool operator==(const RefusedDirective&) const = default;
};

// The first such directive of the configuration text, or nothing. Directives
// are read as OpenVPN reads them: one per line, leading blanks, "--" and
// quotes ignored, "#" and ";" lines are comments, the contents of inline
// files ("<ca>" ... "</ca>") are data, those of "<connection>" are directives.
// Names are compared without case.
std::optional<RefusedDirective> FindRefusedDirective(std::string_view configuration);

}  // namespace Veilpath
