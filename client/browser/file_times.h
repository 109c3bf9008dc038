#pragma once

#include <cstdint>
#include <optional>

// Calendar times of archive entries: the system's record, 100-ns counts since
// 1601 (UTC, as zip entries carry them: no time-zone conversion anywhere),
// and the DOS date and time a zip entry stores.
struct SystemTime {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;
};

using FileTime = std::uint64_t;

struct DosDateTime {
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  std::uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
};

// nullopt for a field out of range.
std::optional<FileTime> SystemTimeToFileTime(const SystemTime& time);
// nullopt for a year before 1980 or after 2107.
std::optional<DosDateTime> FileTimeToDosDateTime(FileTime time);
// nullopt for a month, day, hour, minute or second out of range.
std::optional<FileTime> DosDateTimeToFileTime(DosDateTime dos);
// Seconds since 1970 as a FileTime.
FileTime FileTimeFromUnixSeconds(std::int64_t seconds);
SystemTime CurrentSystemTime();
