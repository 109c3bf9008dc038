#pragma once

#include <cstdint>
#include <string>

namespace Veilpath {

// Settings the engine reads or writes through its environment.
enum class SettingId : std::int32_t {
  PreferredServer = 1,           // int: server id the user chose; 0 = optimal location
  AutoconnectMode = 2,           // int: 0 never, 1 ask (and any value above 2), 2 connect
  VpnName = 3,                   // text: name of this installation
  ConnectOnSSID = 26,            // text: WiFi names separated by "$"
  ConnectedTime = 28,            // int64: connection time stamp
  WaitAfterServiceStarted = 29,  // int: seconds to sleep once after the first good refresh
  DebugLogging = 31,             // int: 1 writes the detail log lines
  CredentialsValidity = 33,      // int64: validity of the stored OpenVPN credentials
  MaxConnectionTimeout = 34,     // int: seconds OpenVPN may take to connect
  BackendDomain = 35,            // text: back-end host; empty selects the built-in one
  DisableBlockIPv6Traffic = 36,  // int: non-zero: no IPv6 blocking routes
  DisableBlockOutsideDNS = 37,   // int: non-zero: OpenVPN never blocks outside DNS
};

// Who this client is, as the host knows it.
struct ClientIdentityRecord {
  std::string Reserved;  // sent unchanged; the standalone host leaves it empty
  std::string ClientGuid;
  std::string HardwareId;  // 64 lower-case hexadecimal characters

  bool operator==(const ClientIdentityRecord&) const = default;
};

struct ProductVersion {
  std::uint16_t major = 0;
  std::uint16_t build = 0;
};

// Everything the engine needs from the program that hosts it. The engine
// never reads settings, folders or identity by itself. The operations keep
// their order, reserved ones included, so that engine and host agree on one
// layout; a reserved operation is never called by the engine.
//
// Getters leave their out value unchanged when they have nothing to give.
// The engine calls the interface from any of its threads: implementations
// must allow concurrent calls.
class IVeilpath {
 public:
  IVeilpath(const IVeilpath&) = delete;
  IVeilpath& operator=(const IVeilpath&) = delete;

  // 0: an unsecured WiFi connection was handled; the result is not looked at.
  virtual std::uint32_t NotifyUnsecuredWiFi() = 0;
  virtual void Reserved1() {}
  // 2: "DataFolder" or "ProgramFolder"; the path ends with a separator. 0 on success.
  virtual std::uint32_t GetFolder(const std::wstring& name, std::wstring& path) = 0;
  virtual void Reserved3() {}
  virtual void Reserved4() {}
  virtual void Reserved5() {}
  virtual void Reserved6() {}
  // 7
  virtual ProductVersion GetProductVersion() = 0;
  // 8: appended to the operating-system log line.
  virtual void GetBuildDescription(std::wstring& text) = 0;
  virtual void Reserved9() {}
  virtual void Reserved10() {}
  // 11-16
  virtual void GetIntSetting(SettingId id, std::int32_t& value) = 0;
  virtual void GetStringSetting(SettingId id, std::wstring& value) = 0;
  virtual void GetInt64Setting(SettingId id, std::int64_t& value) = 0;
  virtual void SetIntSetting(SettingId id, std::int32_t value) = 0;
  virtual void SetStringSetting(SettingId id, const std::wstring& value) = 0;
  virtual void SetInt64Setting(SettingId id, std::int64_t value) = 0;
  virtual void Reserved17() {}
  // 18: two-letter language code.
  virtual void GetUiLanguage(std::string& language) = 0;
  // 19
  virtual void SetPreferredServer(std::int32_t server_id) = 0;
  virtual void Reserved20() {}
  // 21
  virtual std::int32_t GetOemBuildKind() = 0;
  virtual void Reserved22() {}
  virtual void Reserved23() {}
  virtual void Reserved24() {}
  // 25: referral key, may be empty.
  virtual void GetRefKey(std::string& key) = 0;
  // 26
  virtual std::uint32_t ClearRefKey() = 0;
  // 27
  virtual void GetClientIdentity(ClientIdentityRecord& identity) = 0;
  virtual void Reserved28() {}
  virtual void Reserved29() {}

 protected:
  IVeilpath() = default;
  // Owners hold the concrete type (std::make_shared of it), so the layout
  // above stays the whole virtual table.
  ~IVeilpath() = default;
};

}  // namespace Veilpath
