/*
 * Converts between calendar fields, 100-ns counts since 1601 and packed DOS date and time by plain
 * UTC arithmetic. Both conversions that start from separate fields go through FromFields, which
 * makes the range checks. The way to DOS checks only the year, since fields computed from a count
 * are valid by construction.
 */
#include "client/browser/file_times.h"

#include <chrono>

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

std::optional<FileTime> FromFields(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                   unsigned second, unsigned milliseconds) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  // date.ok() refuses days such as 30 February. 30827 is the last whole year whose 100-ns count
  // fits a signed 64-bit integer.
  if (year < 1601 || year > 30827 || !date.ok() || hour > 23 || minute > 59 || second > 59 || milliseconds > 999) {
    return std::nullopt;
  }
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  // 1970-01-02 00:00:00 has days 1 and gives 86400 + 11644473600 = 11644560000 seconds.
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second + kUnixEpochSeconds;
  return static_cast<FileTime>(seconds * kTicksPerSecond + milliseconds * 10'000);
}

}  // namespace

std::optional<FileTime> SystemTimeToFileTime(const SystemTime& time) {
  return FromFields(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
}

std::optional<DosDateTime> FileTimeToDosDateTime(FileTime time) {
  using namespace std::chrono;
  const std::int64_t seconds = static_cast<std::int64_t>(time / kTicksPerSecond) - kUnixEpochSeconds;
  // Rounds down, not toward zero, for times before 1970: -1 second gives (-1 - 86399) / 86400 =
  // -1, the day 1969-12-31, and in_day becomes 86399.
  const sys_days days{std::chrono::days(seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400)};
  const std::int64_t in_day = seconds - days.time_since_epoch().count() * 86400;
  const year_month_day date{days};
  const int year = static_cast<int>(date.year());
  // The year has seven bits: 2107 - 1980 = 127.
  if (year < 1980 || year > 2107) return std::nullopt;
  DosDateTime dos;
  dos.date = static_cast<std::uint16_t>(static_cast<unsigned>(year - 1980) << 9 |
                                        static_cast<unsigned>(date.month()) << 5 | static_cast<unsigned>(date.day()));
  // Seconds are stored halved: 37 becomes 18 and reads back as 36.
  dos.time = static_cast<std::uint16_t>((in_day / 3600) << 11 | ((in_day / 60) % 60) << 5 | (in_day % 60) / 2);
  return dos;
}

std::optional<FileTime> DosDateTimeToFileTime(DosDateTime dos) {
  const int year = 1980 + (dos.date >> 9);
  const unsigned month = (dos.date >> 5) & 0xF;
  const unsigned day = dos.date & 0x1F;
  const unsigned hour = dos.time >> 11;
  const unsigned minute = (dos.time >> 5) & 0x3F;
  // Five bits reach 31, so this can be 60 or 62, which FromFields refuses.
  const unsigned second = (dos.time & 0x1F) * 2u;
  return FromFields(year, month, day, hour, minute, second, 0);
}

FileTime FileTimeFromUnixSeconds(std::int64_t seconds) {
  return static_cast<FileTime>((seconds + kUnixEpochSeconds) * kTicksPerSecond);
}

SystemTime CurrentSystemTime() {
  using namespace std::chrono;
  // Read once, so that date and clock belong to the same instant.
  const auto now = system_clock::now();
  const auto days = floor<std::chrono::days>(now);
  const year_month_day date{days};
  const hh_mm_ss clock{duration_cast<milliseconds>(now - days)};
  SystemTime time;
  time.wYear = static_cast<std::uint16_t>(static_cast<int>(date.year()));
  time.wMonth = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
  time.wDay = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
  time.wDayOfWeek = static_cast<std::uint16_t>(weekday(days).c_encoding());
  time.wHour = static_cast<std::uint16_t>(clock.hours().count());
  time.wMinute = static_cast<std::uint16_t>(clock.minutes().count());
  time.wSecond = static_cast<std::uint16_t>(clock.seconds().count());
  time.wMilliseconds = static_cast<std::uint16_t>(clock.subseconds().count());
  return time;
}
