/*
 * Finds the installed product through the registry, reads its edition and GUID from its setup file
 * and its build from a module, then adds the machine's hardware id. The product is optional:
 * without one, the members keep the defaults from the header. The hardware id is not, and a
 * failure to read it ends the construction with an exception.
 */
#include "service/host/statistics/statistics_product_info.h"

#include "kzr/exceptions/exceptions.h"
#include "kzr/settings/property.h"
#include "platform/os/utf8.h"
#include "service/engine/common/os_version.h"
#include "service/engine/common/registry_helpers.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/text_helpers.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace Veilpath {
namespace {

struct ProductPlace {
  const wchar_t* key;
  const wchar_t* data_value;
  const wchar_t* program_value;
};

// Tried in this order; the first place that counts is used.
constexpr std::array<ProductPlace, 3> kProductPlaces{{
    {L"SOFTWARE\\Quorv Software\\Quorv", L"DataFolder", L"ProgramFolder"},
    {L"SOFTWARE\\Varnu Software\\Quorv\\5.0", L"DataFolder", L"ProgramFolder"},
    {L"SOFTWARE\\Varnu Software\\Quorv\\4.0", L"Quorv4DataFolder", L"Quorv4ProgramFolder"},
}};

constexpr wchar_t kSetupFile[] = L"/setup/setup.ini";
constexpr wchar_t kAntivirusModule[] = L"/moprek.dll";
// The setup reader's buffer holds 40 characters with the terminator.
constexpr std::size_t kGuidBuffer = 40;

bool IsFolder(const std::wstring& path) {
  std::error_code error;
  // The error_code overload does not throw; a path that is missing or cannot be read counts as no
  // folder.
  return std::filesystem::is_directory(platform::os::PathFromWide(path), error);
}

bool IsPlainFile(const std::wstring& path) {
  std::error_code error;
  const auto status = std::filesystem::status(platform::os::PathFromWide(path), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

StatisticsProductInfo::StatisticsProductInfo(const StatisticsSources& sources) {
  for (const ProductPlace& place : kProductPlaces) {
    std::wstring data_folder;
    std::wstring program_folder;
    // A place counts only when both values can be read and both name existing folders, so the
    // leftover keys of a removed product do not hide a later place.
    if (!ReadHklmString(place.key, place.data_value, data_folder, sources.Registry) ||
        !ReadHklmString(place.key, place.program_value, program_folder, sources.Registry) || !IsFolder(data_folder) ||
        !IsFolder(program_folder)) {
      continue;
    }
    found = true;
    DataFolder = data_folder;
    ProgramFolder = program_folder;
    break;
  }
  if (found) {
    const std::wstring setup = ProgramFolder + kSetupFile;
    std::int64_t number = 0;
    kzr::settings::GetPropertyFromCustomFile(setup, L"Common", L"Edition", 0, number);
    // The cast keeps the low 32 bits, so a stored -1 is reported as 4294967295.
    edition = std::to_string(static_cast<std::uint32_t>(number));
    std::wstring text;
    // The zero GUID already in the member serves as the default for a missing entry.
    kzr::settings::GetPropertyFromCustomFile(setup, L"Common", L"GUID", to_wide(guid), text);
    // At most 39 characters are kept, enough for a GUID of 36 or, with braces, 38. The cut is made
    // on the wide text, before the conversion.
    guid = to_narrow(text.substr(0, kGuidBuffer - 1));
    const std::wstring module = ProgramFolder + kAntivirusModule;
    if (IsPlainFile(module)) build = std::to_string(GetFileVersionParts(module)[2]);
  }
  // Runs whether or not a product was found. base_library_ is a member and so already constructed
  // when this body starts.
  kzr::base::HardwareGuid machine_guid{};
  kzr::base::HardwareIdBytes id{};
  if (const int result = kzr::base::GetHardwareIdFrom(sources.MachineIdFile, machine_guid, id); result != 0) {
    throw kzr::exceptions::error(result, "GetHardwareId");
  }
  midex = HardwareIdToHex(id, false);
}

}  // namespace Veilpath
