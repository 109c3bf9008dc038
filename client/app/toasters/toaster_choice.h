#pragma once

#include <cstdint>
#include <string>
#include <variant>

// The user's settings as the toaster decisions read and write them (the
// client's "veilpath.ini", section and key; writes go through the service).
class ToasterSettings {
 public:
  virtual ~ToasterSettings() = default;
  virtual std::wstring ReadUserSetting(const std::wstring& section, const std::wstring& key,
                                       const std::wstring& fallback) = 0;
  virtual void WriteUserSetting(const std::wstring& section, const std::wstring& key, const std::wstring& value) = 0;
  virtual std::uint32_t OemBuildKind() = 0;
};

// A toaster of a pool fragment on the local toaster page.
struct LocalToaster {
  std::wstring fragment;  // its pool id
  std::uint32_t title_id = 0;
  std::int32_t type = 0;
  std::int32_t duration = 0;  // seconds
  friend bool operator==(const LocalToaster&, const LocalToaster&) = default;
};
// Remote content in a child-frame toaster, paced.
struct RemoteToaster {
  std::int32_t element_code = 0;
  bool offer_query = false;  // the messaging URL carries the offer query
  std::int32_t duration = 0;
  friend bool operator==(const RemoteToaster&, const RemoteToaster&) = default;
};
// Remote content in a modal dialog.
struct RemoteDialog {
  std::int32_t element_code = 0;
  bool offer_query = false;
  bool auto_close = false;  // the dialog that closes itself after 30 s
  friend bool operator==(const RemoteDialog&, const RemoteDialog&) = default;
};
using ToasterChoice = std::variant<std::monostate, LocalToaster, RemoteToaster, RemoteDialog>;

// The toaster decision table for an event kind: nothing for a kind the user
// opted out of, kind 24 and unknown kinds. Choosing the first-time connected
// toaster stores that it was shown.
ToasterChoice ChooseToasterKind(std::int32_t kind, ToasterSettings& settings);

// [Veilpath] PopupDurationBlue in seconds; the default when it is missing or
// not a decimal number that fits.
std::int32_t PopupDuration(ToasterSettings& settings, const std::wstring& fallback);
