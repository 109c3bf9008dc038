#pragma once

#include "platform/tools/tool_result.h"

#include <cstdint>
#include <string>

// The TAP driver tools of the driver folder: whether the product's adapter
// is installed, installing and removing it.
namespace Veilpath {

// Tool roles, started as the file of that role in the driver folder.
inline constexpr wchar_t kAddTapTool[] = L"addtap.bat";
inline constexpr wchar_t kDeleteAllTapTool[] = L"deltapall.bat";

// The lines the tools print that the engine reads, each a whole line.
inline constexpr wchar_t kNoMatchingDevices[] = L"No matching devices found.";
inline constexpr wchar_t kDriversInstalled[] = L"Drivers installed successfully.";

// Runs a tool of the driver folder with the arguments text (split as a
// command line, never through a shell) and collects what it prints until it
// and its children closed their output. 0, or the code of the first failure.
std::uint32_t RunDriverCommand(const std::wstring& program, const std::wstring& arguments, std::wstring& output);

enum DriverState : std::int32_t {
  kDriverInstalled = 0,
  kDriverNotInstalled = 1,
  kDriverStateUnknown = 2,
};

// The state by what "tapinstall.exe find kzrTap" found: the line "No matching
// devices found." is not installed, any other output installed; a find that
// could not list the devices leaves it unknown.
DriverState DriverStateFrom(const platform::tools::ToolResult& found);
// The tool's find, run in-process on the calling thread's network namespace
// (the connection waits for it before Connecting, so no process is started).
DriverState GetDriverState();
bool InstallDriver();
bool UninstallDriver();

}  // namespace Veilpath
