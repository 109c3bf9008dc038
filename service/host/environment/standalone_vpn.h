#pragma once

#include "kzr/base/hardware_id.h"
#include "platform/registry/store.h"
#include "service/engine/core/environment_seam.h"
#include "service/host/environment/host_paths.h"
#include "service/host/environment/setting_stores.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Veilpath {

// What the environment reads besides the product key's values.
struct EnvironmentSources {
  // The product key's values and the two settings files.
  HostPaths Paths = HostPaths();
  // The machine's store, for the referral key under the service's own key.
  platform::registry::Store Machine;
  std::function<int(kzr::base::HardwareGuid& guid, kzr::base::HardwareIdBytes& id)> HardwareId =
      kzr::base::GetHardwareId;
};

// The engine's environment in TunnelHost: folders, numbered settings in their
// three stores, the UI language, the OEM build kind and the client identity.
// Safe for concurrent calls: it keeps no lock, the settings library is safe,
// and its one field is written with the same value by whoever asks first.
class IStandaloneVpn final : public virtual IVeilpath {
 public:
  explicit IStandaloneVpn(EnvironmentSources sources = {});

  std::uint32_t NotifyUnsecuredWiFi() override { return 0; }
  // An empty DataFolder or ProgramFolder gives an empty path and 0; one that
  // is not absolute gives an empty path and 3, so no file lands relative to
  // the working folder.
  std::uint32_t GetFolder(const std::wstring& name, std::wstring& path) override;
  ProductVersion GetProductVersion() override;
  void GetBuildDescription(std::wstring& text) override;
  void GetIntSetting(SettingId id, std::int32_t& value) override { QueryIntSetting(id, value); }
  void GetStringSetting(SettingId id, std::wstring& value) override { QueryStringSetting(id, value); }
  void GetInt64Setting(SettingId id, std::int64_t& value) override { QueryInt64Setting(id, value); }
  void SetIntSetting(SettingId id, std::int32_t value) override { StoreIntSetting(id, value); }
  void SetStringSetting(SettingId id, const std::wstring& value) override { StoreStringSetting(id, value); }
  void SetInt64Setting(SettingId id, std::int64_t value) override { StoreInt64Setting(id, value); }
  void GetUiLanguage(std::string& language) override;
  void SetPreferredServer(std::int32_t server_id) override { StorePreferredServer(server_id); }
  std::int32_t GetOemBuildKind() override;
  void GetRefKey(std::string& key) override;
  std::uint32_t ClearRefKey() override;
  void GetClientIdentity(ClientIdentityRecord& identity) override;

  // The settings with their results: the library's for the registry store,
  // 0 for a file store, 1168 (ERROR_NOT_FOUND) for an id of no store and for
  // a signed file that is missing or fails its check. With 1168 the numbers
  // read 0 and the text is left as it was. A file's text that does not start
  // with a number gives 13 for the 64-bit form, which leaves its value as it was.
  std::uint32_t QueryIntSetting(SettingId id, std::int32_t& value) const;
  std::uint32_t QueryStringSetting(SettingId id, std::wstring& value) const;
  std::uint32_t QueryInt64Setting(SettingId id, std::int64_t& value) const;
  // The library's result for an id of the registry store; 1168 for any other id.
  std::uint32_t StoreIntSetting(SettingId id, std::int32_t value) const;
  std::uint32_t StoreStringSetting(SettingId id, std::wstring_view value) const;
  std::uint32_t StoreInt64Setting(SettingId id, std::int64_t value) const;
  // 0, 3 without a usable data folder, or the library's failure.
  std::uint32_t StorePreferredServer(std::int32_t server_id) const;

  [[nodiscard]] const HostPaths& Paths() const { return sources_.Paths; }

 private:
  // The text of a file store's key; 0 or 1168.
  std::uint32_t ReadFileSetting(const SettingRow& row, std::wstring& text) const;
  [[nodiscard]] const kzr::settings::RegistryProperties& Properties() const { return sources_.Paths.properties(); }

  const EnvironmentSources sources_;
  std::atomic<std::int32_t> oem_build_kind_{0};  // 0 until first asked
};

}  // namespace Veilpath
