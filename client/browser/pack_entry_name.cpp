/*
 * Bounds entry names for storage; the hash covers the whole name, so long names with the same
 * beginning stay apart.
 */
#include "client/browser/pack_entry_name.h"

#include "kzr/base/digest.h"
#include "platform/os/hex.h"
#include "platform/os/utf8.h"

std::wstring StoredEntryName(std::wstring_view name) {
  const std::string utf16 = platform::os::Utf16LeFromWide(name);
  if (utf16.size() / 2 <= kMaxStoredNameUnits) return std::wstring(name);
  kzr::base::Sha1Digest digest{};
  kzr::base::sha1GenerateHash(utf16.data(), utf16.size(), digest);
  // Two bytes a unit: 430 bytes; with the digits, 215 + 40 = 255 units.
  std::wstring stored = platform::os::WideFromUtf16Le(std::string_view(utf16).substr(0, kShortenedNamePrefixUnits * 2));
  for (const char digit : platform::os::HexFromBytes(digest)) stored.push_back(static_cast<wchar_t>(digit));
  return stored;
}
