/*
 * Looks up entries in the program's resource tables by linear search; the first match wins, and
 * the returned pointer refers to the table itself, so nothing is to be freed.
 */
#include "client/browser/resource_module.h"

#include <algorithm>

namespace kzr::common_ui {
namespace {

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool SameName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return AsciiUpper(x) == AsciiUpper(y); });
}

}  // namespace

const ResourceEntry* ResourceModule::Find(std::wstring_view name, const ResourceType& type) const {
  for (const ResourceEntry& entry : entries_) {
    // Both halves of the type must match: numbered types differ by id, named ones share id 0 and
    // differ by name.
    if (entry.type.id == type.id && SameName(entry.type.name, type.name) && SameName(entry.name, name)) return &entry;
  }
  return nullptr;
}

const StringBlock* ResourceModule::FindStringBlock(std::uint16_t block, std::uint16_t language) const {
  for (const StringBlock& entry : strings_) {
    if (entry.block == block && entry.language == language) return &entry;
  }
  return nullptr;
}

}  // namespace kzr::common_ui
