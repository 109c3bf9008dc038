#include "client/app/update/update_addresses.h"

#include "kzr/commchannel/comm_address.h"
#include "platform/os/percent_encoding.h"
#include "platform/os/utf8.h"

namespace {

constexpr std::uint32_t kOemNone = 3;
constexpr std::uint32_t kOemOther = 9;

}  // namespace

std::wstring UpdateConfigAddress(std::wstring_view update_host, std::uint32_t oem_kind, std::wstring_view spec_build) {
  std::wstring address = std::wstring(update_host) + L"/tools/veilpath/";
  if (oem_kind != kOemNone && oem_kind != kOemOther && !spec_build.empty()) {
    // A folder name of the partner's text: it can neither leave the folder nor end the path.
    std::string segment = platform::os::PercentEncode(platform::os::Utf8FromWide(spec_build));
    // "." and ".." stay plain in the encoding but would name this folder or the one above.
    if (segment == "." || segment == "..") segment = segment == "." ? "%2E" : "%2E%2E";
    address += platform::os::WideFromUtf8(segment) + L"/";
  }
  return address + L"veilpath.cfg";
}

std::optional<std::wstring> SetupAddress(std::wstring_view location) {
  if (location.empty()) return std::nullopt;
  // One "/" before the file, however many the location ends with.
  std::wstring address(location.substr(0, location.find_last_not_of(L'/') + 1));
  address += L'/';
  address += kSetupFileName;
  if (!CommChannel::ParseCommAddress(address)) return std::nullopt;
  return address;
}
