#pragma once

#include "service/engine/core/server_entry.h"

#include <string>
#include <string_view>
#include <vector>

// The command line OpenVPN is started with: the system's text (what the log
// and the tests compare) and the argument vector the process gets, built
// from the same pieces so that one is always the other.
namespace Veilpath {

// The event OpenVPN is told to watch (" --service <name> 0").
inline constexpr wchar_t kOpenVpnShutdownEventName[] = L"QuorvVpnShutdownEvent";

// The most bytes of the cipher file that are read.
inline constexpr std::size_t kMaxCipherBytes = 32;

struct OpenVpnCommandLineInput {
  std::wstring config_file;   // full path of the configuration file
  std::wstring files_folder;  // the connection files folder, ending with '/'
  ServerEntry server;         // its host and gateway endpoints
  std::wstring cipher;
  bool block_outside_dns = false;
  bool verbose = false;  // DebugLogging is 1
};

struct OpenVpnCommandLine {
  std::wstring text;                   // " --config \"...\" --remote ..."
  std::vector<std::string> arguments;  // after the program name, UTF-8
};

// A cipher name OpenVPN may be given: 1 to 32 letters, digits, '-' and '_',
// not starting with '-', and not "none" or "null" (any case).
bool IsCipherName(std::wstring_view cipher);

// Throws VpnException when the host is no host name, a port is out of range,
// the cipher is no cipher name (or none), or a path holds a double quote: each of them
// must stay one argument.
OpenVpnCommandLine BuildOpenVpnCommandLine(const OpenVpnCommandLineInput& input);

// The cipher text: at most 32 bytes of the file, up to the first zero byte.
// Throws VpnException {error, "CreateFile cipher file returned: "} or
// {error, "ReadFile failed: "}.
std::wstring ReadCipherFile(const std::wstring& path);

}  // namespace Veilpath
