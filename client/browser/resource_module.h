#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The program's own resources: pages, style sheets, images and string tables
// compiled into the program from client/app/resources (the build makes the
// table). A module is a read-only table; its data lives as long as the
// program.
namespace kzr::common_ui {

// A numbered type (id above 0) or a named one.
struct ResourceType {
  int id = 0;
  std::wstring_view name;

  friend bool operator==(const ResourceType& a, const ResourceType& b) noexcept {
    return a.id == b.id && a.name == b.name;
  }
};

inline constexpr ResourceType kRtCursor{1, {}};
inline constexpr ResourceType kRtString{6, {}};
inline constexpr ResourceType kRtHtml{23, {}};
inline constexpr ResourceType kHtmlImg{0, L"HTML_IMG"};

struct ResourceEntry {
  std::wstring_view name;  // "IDR_HTM_..."
  ResourceType type;
  std::span<const std::uint8_t> data;
};

// One string-table block: 16 strings, each a 16-bit length and that many
// UTF-16 units (string_block.h). Block n holds the ids 16 (n - 1) to 16 n - 1.
struct StringBlock {
  std::uint16_t block = 0;
  std::uint16_t language = 0;
  std::span<const std::uint8_t> data;
};

inline constexpr std::uint16_t kEnglishLanguage = 1033;

class ResourceModule {
 public:
  constexpr ResourceModule(std::span<const ResourceEntry> entries, std::span<const StringBlock> strings) noexcept
      : entries_(entries), strings_(strings) {}

  // Names compare without regard to ASCII case; null when absent.
  const ResourceEntry* Find(std::wstring_view name, const ResourceType& type) const;
  const StringBlock* FindStringBlock(std::uint16_t block, std::uint16_t language) const;

  std::span<const ResourceEntry> Entries() const noexcept { return entries_; }
  std::span<const StringBlock> StringBlocks() const noexcept { return strings_; }

 private:
  std::span<const ResourceEntry> entries_;
  std::span<const StringBlock> strings_;
};

// What the system calls a module handle: a module or none.
using ModuleHandle = const ResourceModule*;

// The table linked into this program (the build generates its definition
// from the program's resource folder; each program and test links one).
const ResourceModule& ProgramModule();

}  // namespace kzr::common_ui
