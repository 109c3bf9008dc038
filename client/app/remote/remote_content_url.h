#pragma once

#include "client/app/link/service_link.h"
#include "client/app/settings/client_settings.h"
#include "client/app/shared/client_words.h"
#include "kzr/settings/property.h"
#include "platform/os/clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the messaging URL tells of the client after its connection state.
struct ClientKeyValues {
  std::wstring ui_language;   // "en", "tw", ...
  std::wstring user_country;  // "US", ...
  std::int32_t version_build = 0;
  std::wstring spec_build;  // left out when empty
  // Only on OEM kinds 4 and 6: the first run's stamp and the time now.
  std::optional<std::wstring> first_run;
  std::int64_t seconds_now = 0;
};
// The keys in their fixed order; the stores' texts percent-encoded.
std::wstring ClientKeysQuery(const ClientKeyValues& values);

// What the messaging URL is built from besides the client's settings.
struct RemoteContentParts {
  ClientWords& words;
  ServiceLink& link;
  ClientSettings& settings;
  platform::os::Clock& clock;
  // The messaging host, with ":port" when it is not 443.
  std::wstring messaging_authority;
  // The user's default language id; the locale's (UserDefaultUiLanguage) when empty.
  std::optional<std::uint16_t> user_language;
  // Where a logged URL goes: WriteUiLog when empty.
  std::function<void(std::wstring_view line)> write_log;
};

// The messaging URL every piece of remote content (the banner, the remote
// toasters and dialogs, the tutorial) loads: the element code asked for and
// what the messaging host is told of the client. Any thread.
class RemoteContentRequests {
 public:
  explicit RemoteContentRequests(RemoteContentParts parts);

  // 0, or ServiceUnreachable when not linked (the URL untouched) or when the
  // service's status is unreadable, initialising or in error (the URL then
  // holds only the prefix and the element code). Values that come from the
  // user's file or the machine's store are percent-encoded, so that none can
  // add or change a key.
  std::uint32_t BuildRemoteContentUrl(std::wstring_view extra_query, std::wstring& url, std::int32_t element_code);
  // "&p_wdef=" with the offer flag, "&p_usdt=" with the first unprotected time.
  [[nodiscard]] std::wstring BuildOfferQuery() const;

  // Set by the toaster decision from an offer event's text.
  void SetOfferFlag(bool offer) { offer_flag_ = offer; }

 private:
  ClientKeyValues ReadClientKeyValues();

  RemoteContentParts parts_;
  std::atomic<bool> offer_flag_{false};
};

// The element code of an application command "remote_content_screen": its
// third word when it is a decimal number of 0 and up; nothing otherwise.
std::optional<std::int32_t> RemoteContentScreenCode(const std::vector<std::wstring>& words);
// The extra query of a remote-content screen: the offer query on OEM kind 6
// for the offer's codes 226 and 227, else nothing.
bool RemoteContentScreenWantsOffer(std::uint32_t oem_build_kind, std::int32_t element_code);
