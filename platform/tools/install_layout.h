#pragma once

#include <string>
#include <string_view>

// Where the stand-in programs live in the program folder (README.md has the
// whole layout). The driver tools keep their roles' names without the
// Windows extension: "tapinstall.exe" is the file "tapinstall", "addtap.bat"
// the file "addtap", in the same relative folder.
namespace platform::tools {

// Relative to the program folder.
inline constexpr std::string_view kNetshFile = "netsh";

// The file name of a tool role: the role's name without ".exe" or ".bat" (any case).
std::wstring ProgramFileName(std::wstring_view role);

}  // namespace platform::tools
