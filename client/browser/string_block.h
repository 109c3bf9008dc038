#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// String tables in the program's resources: blocks of 16 strings, each a
// 16-bit length (little-endian) followed by that many UTF-16LE units.
namespace kzr::common_ui {

inline constexpr std::uint32_t kStringsPerBlock = 16;
inline constexpr std::uint32_t kMaxStringId = 0xFFFF;

// The block that holds a string id, and the string's place in it.
inline constexpr std::uint16_t StringBlockOf(std::uint32_t id) { return static_cast<std::uint16_t>(id / 16 + 1); }

// String `index` of a block; nullopt when the block ends before it or before
// its text (a damaged block never reads past its end). An empty string reads
// as an empty text.
std::optional<std::wstring> ReadBlockString(std::span<const std::uint8_t> block, std::uint32_t index);

// The blocks of a table of strings by id (ids up to kMaxStringId), by block number.
std::map<std::uint16_t, std::vector<std::uint8_t>> BuildStringBlocks(
    const std::map<std::uint32_t, std::wstring>& strings);

// A string-table source file (UTF-8): one "<id> = <text>" a line, ids decimal
// 0 to 65535, blank lines and lines starting with '#' ignored; in the text
// "\n", "\t" and "\\" stand for a line feed, a tab and a backslash. A text of
// more than 65535 UTF-16 units, a repeated id, or any other line is an error.
struct StringTableError {
  std::size_t line = 0;
  std::string reason;
};
struct StringTable {
  std::map<std::uint32_t, std::wstring> strings;
  std::optional<StringTableError> error;
};
StringTable ParseStringTable(std::string_view source);

}  // namespace kzr::common_ui
