// The signed configuration's setup location and the registry's SpecBuild
// through the update's address builders: every address they give is one the
// download library reads as it is, on the host it was meant for, and names
// the file it was meant to.
#include "client/app/update/update_addresses.h"
#include "fuzz/fuzz_input.h"
#include "kzr/commchannel/comm_address.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool HasDotSegment(const std::string& path) {
  return path.find("/../") != std::string::npos || path.find("/./") != std::string::npos;
}

void CheckConfigAddress(std::uint32_t oem_kind, const std::wstring& spec_build) {
  const auto parsed = CommChannel::ParseCommAddress(UpdateConfigAddress(L"update.test:8443", oem_kind, spec_build));
  if (!parsed || parsed->host != "update.test" || parsed->port != 8443) std::abort();
  const std::string& path = parsed->path;
  if (!path.starts_with("/tools/veilpath/") || !path.ends_with("/veilpath.cfg") || HasDotSegment(path)) std::abort();
  // At most one folder of the partner's between them, and no query.
  const auto folders = std::count(path.begin(), path.end(), '/');
  if (folders > 4 || path.find('?') != std::string::npos) std::abort();
}

void CheckSetupAddress(const std::wstring& location) {
  const auto address = SetupAddress(location);
  if (!address) return;
  const auto parsed = CommChannel::ParseCommAddress(*address);
  if (!parsed || parsed->host.empty() || parsed->port == 0) std::abort();
  if (!parsed->path.ends_with("/quorv_veilpath_setup") || parsed->path.ends_with("//quorv_veilpath_setup")) {
    std::abort();
  }
  // No scheme and no user information: the host the channel reaches is the one the text starts with.
  const std::string authority = platform::os::Utf8FromWide(address->substr(0, address->find(L'/')));
  if (authority.find('@') != std::string::npos || !authority.starts_with(parsed->host)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Veilpath::fuzzing::FuzzInput input(data, size);
  const std::uint32_t oem_kind = input.Byte() % 11;
  const std::wstring spec_build = platform::os::WideFromUtf8(input.Field());
  const std::wstring location = platform::os::WideFromUtf8(input.Rest());
  CheckConfigAddress(oem_kind, spec_build);
  CheckSetupAddress(location);
  CheckSetupAddress(spec_build);
  return 0;
}
