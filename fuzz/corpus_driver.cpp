// Runs a fuzz target once over every file of the folders and files named on
// the command line, so ordinary builds keep the seed corpus passing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool RunOne(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << file << '\n';
    return false;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  bool ok = true;
  for (int index = 1; index < argc; ++index) {
    const std::filesystem::path root(argv[index]);
    if (std::filesystem::is_directory(root)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ok = RunOne(entry.path()) && ok;
        ++count;
      }
    } else {
      ok = RunOne(root) && ok;
      ++count;
    }
  }
  std::cout << "ran " << count << " inputs\n";
  return ok && count > 0 ? 0 : 1;
}
