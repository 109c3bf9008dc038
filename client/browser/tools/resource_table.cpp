// Writes the program's resource table (C++ source) for the build:
//   resource_table <resource folder> <strings folder or -> <output file>
#include "client/browser/resource_table_source.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <resource folder> <strings folder or -> <output>\n", argv[0]);
    return 2;
  }
  const std::string strings = argv[2];
  const auto table =
      GenerateResourceTable(argv[1], strings == "-" ? std::nullopt : std::optional<std::filesystem::path>(strings));
  if (table.error) {
    std::fprintf(stderr, "resource_table: %s\n", table.error->c_str());
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << table.source;
  return out ? 0 : 1;
}
