// A hostile resource pack: the reader (size queries, reads, entry
// information) and the rewrite that an overwrite makes, on whatever bytes the
// archive holds. A read that succeeds never gives more than the entry bound,
// and a failed rewrite leaves the archive as it was.
#include "client/browser/client_limits.h"
#include "client/browser/res_file_zip.h"
#include "platform/os/utf8.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char folder_template[] = "/tmp/fuzz_resource_pack.XXXXXX";
  const char* folder = ::mkdtemp(folder_template);
  if (folder == nullptr) return 0;
  const std::string path = std::string(folder) + "/resources.pak";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary) << input;
  const std::wstring wide_path = platform::os::WideFromUtf8(path);

  const std::vector<std::wstring> names = {L"a", L"QuorvResourceFile.dat", L"CSS/MAIN.CSS", std::wstring(300, L'n'),
                                           L"docs\\"};
  {
    ResFileZip zip(wide_path, GENERIC_READ, OPEN_EXISTING);
    for (const auto& name : names) {
      std::uint32_t entry_size = 0;
      std::uint32_t result = zip.ReadEntry(name.c_str(), nullptr, &entry_size);
      if (result == 122) {
        if (entry_size > client_limits::kMaxPackEntryBytes) std::abort();
        std::vector<std::uint8_t> buffer(entry_size);
        result = zip.ReadEntry(name.c_str(), buffer.data(), &entry_size);
      }
      ResEntryInfo info;
      zip.GetEntryInfo(name.c_str(), &info);
    }
  }
  {
    ResFileZip zip(wide_path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    const std::uint32_t result = zip.AddEntry(L"a", "new", 3, nullptr, true);
    if (result != 0 && ReadAll(path) != input) std::abort();
  }
  std::remove(path.c_str());
  ::rmdir(folder);
  return 0;
}
