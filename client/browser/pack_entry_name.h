#pragma once

#include <string>
#include <string_view>

// The name an entry is stored under: the name itself up to 255 UTF-16 units;
// a longer one as its first 215 units and the 40 lower-case hexadecimal digits
// of the SHA-1 of the whole name's UTF-16LE bytes.
inline constexpr std::size_t kMaxStoredNameUnits = 255;
inline constexpr std::size_t kShortenedNamePrefixUnits = 215;
// 255 units are at most 765 UTF-8 bytes (a surrogate pair is 2 units, 4 bytes).
inline constexpr std::size_t kMaxStoredNameUtf8Bytes = 765;

std::wstring StoredEntryName(std::wstring_view name);
