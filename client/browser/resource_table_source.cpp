#include "client/browser/resource_table_source.h"

#include "client/browser/resource_name.h"
#include "client/browser/string_block.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

using kzr::common_ui::ResourceType;

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string WideLiteral(std::wstring_view text) {
  std::string literal = "L\"";
  for (const wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != L'"' && c != L'\\' && c != L'?') {
      literal.push_back(static_cast<char>(c));
    } else {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(c));
      literal += escape;
    }
  }
  return literal + "\"";
}

std::string TypeExpression(const ResourceType& type) {
  if (type == kzr::common_ui::kRtHtml) return "kzr::common_ui::kRtHtml";
  if (type == kzr::common_ui::kRtCursor) return "kzr::common_ui::kRtCursor";
  return "kzr::common_ui::kHtmlImg";
}

void AppendBytes(std::ostringstream& out, const std::string& name, std::string_view bytes) {
  out << "constexpr std::uint8_t " << name << "[] = {";
  if (bytes.empty()) out << "0";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << "\n};\n";
}

// "pages/<name>.htm" and "pages/<name>.html" are pages named without folder and extension.
std::optional<std::wstring> PageName(std::wstring_view path, const ResourceType& type) {
  constexpr std::wstring_view kPages = L"pages/";
  if (!path.starts_with(kPages) || !(type == kzr::common_ui::kRtHtml)) return std::nullopt;
  path.remove_prefix(kPages.size());
  for (const std::wstring_view extension : {std::wstring_view(L".htm"), std::wstring_view(L".html")}) {
    if (path.ends_with(extension)) return std::wstring(path.substr(0, path.size() - extension.size()));
  }
  return std::nullopt;
}

}  // namespace

ResourceTableSource GenerateResourceTable(const std::filesystem::path& resource_folder,
                                          const std::optional<std::filesystem::path>& strings_folder) {
  ResourceTableSource result;
  const auto fail = [&](std::string error) {
    result.source.clear();
    result.error = std::move(error);
    return result;
  };

  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::recursive_directory_iterator it(resource_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (error) return fail("cannot list " + resource_folder.string() + ": " + error.message());
  std::sort(files.begin(), files.end());

  std::ostringstream out;
  out << "// Generated from the program's resource folder; do not edit.\n"
         "#include \"client/browser/resource_module.h\"\n\n#include <cstdint>\n#include <span>\n\nnamespace {\n\n";
  std::map<std::string, std::string> names;  // resource name -> the file it came from
  std::vector<std::string> entries;
  for (const auto& file : files) {
    const std::string relative = std::filesystem::relative(file, resource_folder).generic_string();
    const std::wstring path = platform::os::WideFromUtf8(relative);
    const auto type = kzr::common_ui::GetResourceType(path);
    const std::wstring name = kzr::common_ui::MakeResourceName(PageName(path, type).value_or(path));
    const auto [previous, added] = names.emplace(platform::os::Utf8FromWide(name), relative);
    if (!added) {
      return fail("\"" + previous->second + "\" and \"" + relative + "\" map to one resource name " +
                  platform::os::Utf8FromWide(name));
    }
    const auto bytes = ReadFile(file);
    if (!bytes) return fail("cannot read " + file.string());
    const std::string array = "kData" + std::to_string(entries.size());
    AppendBytes(out, array, *bytes);
    entries.push_back("{" + WideLiteral(name) + ", " + TypeExpression(type) + ", std::span<const std::uint8_t>(" +
                      array + ", " + std::to_string(bytes->size()) + ")}");
  }

  std::vector<std::string> blocks;
  if (strings_folder) {
    std::vector<std::filesystem::path> tables;
    for (std::filesystem::directory_iterator it(*strings_folder, error), end; !error && it != end;
         it.increment(error)) {
      tables.push_back(it->path());
    }
    if (error) return fail("cannot list " + strings_folder->string() + ": " + error.message());
    std::sort(tables.begin(), tables.end());
    for (const auto& table_file : tables) {
      const std::string stem = table_file.stem().string();
      unsigned language = 0;
      const auto [end, status] = std::from_chars(stem.data(), stem.data() + stem.size(), language);
      if (table_file.extension() != ".txt" || status != std::errc() || end != stem.data() + stem.size() ||
          language == 0 || language > 0xFFFF) {
        return fail(table_file.string() + " is not named <language id>.txt");
      }
      const auto text = ReadFile(table_file);
      if (!text) return fail("cannot read " + table_file.string());
      const auto table = kzr::common_ui::ParseStringTable(*text);
      if (table.error) {
        return fail(table_file.string() + ":" + std::to_string(table.error->line) + ": " + table.error->reason);
      }
      for (const auto& [block, bytes] : kzr::common_ui::BuildStringBlocks(table.strings)) {
        const std::string array = "kBlock" + std::to_string(blocks.size());
        AppendBytes(out, array, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        blocks.push_back("{" + std::to_string(block) + ", " + std::to_string(language) +
                         ", std::span<const std::uint8_t>(" + array + ", " + std::to_string(bytes.size()) + ")}");
      }
    }
  }

  const auto list = [&](const std::string& type, const std::string& name, const std::vector<std::string>& items) {
    if (items.empty()) {
      out << "constexpr std::span<const " << type << "> " << name << ";\n";
      return;
    }
    out << "constexpr " << type << " " << name << "[] = {\n";
    for (const auto& item : items) out << "    " << item << ",\n";
    out << "};\n";
  };
  list("kzr::common_ui::ResourceEntry", "kEntries", entries);
  list("kzr::common_ui::StringBlock", "kStrings", blocks);
  out << "\n}  // namespace\n\nnamespace kzr::common_ui {\n\n"
         "const ResourceModule& ProgramModule() {\n"
         "  static constexpr ResourceModule kModule(kEntries, kStrings);\n"
         "  return kModule;\n}\n\n}  // namespace kzr::common_ui\n";
  result.source = out.str();
  return result;
}
