#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// The service log's file: "log/Veilpath.log" in the data folder, rotated to
// "log/Veilpath.old" by size.
namespace Veilpath {

inline constexpr std::uintmax_t kLogRotateSize = 512000;
inline constexpr char kLogFolderName[] = "log";
inline constexpr char kLogFileName[] = "Veilpath.log";
inline constexpr char kOldLogFileName[] = "Veilpath.old";

// Appends `bytes` in one write, writing the byte-order mark first when this
// call created the file, then rotates the file once it holds at least
// kLogRotateSize bytes. Creates the log folder (0755) when missing and
// refuses a log folder that another user owns; a folder that group or others
// could write is closed to them first. A log file that is not ours or has
// another name (a hard link) is left alone. Never throws; false when the
// bytes were dropped.
bool AppendToLogFile(const std::filesystem::path& data_folder, std::string_view bytes) noexcept;

}  // namespace Veilpath
