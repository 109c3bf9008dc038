/*
 * Builds the query URLs for remote content and decides which screens want an offer.
 * BuildRemoteContentUrl needs a linked service in a working state; it joins a fixed prefix, the
 * element code, the connection flag, the client's key values and the caller's extra query, in that
 * order. ReadClientKeyValues gathers the values and ClientKeysQuery turns them into text.
 */
#include "client/app/remote/remote_content_url.h"

#include "client/app/shared/vpn_codes.h"
#include "client/app/system/ui_log.h"
#include "client/ui_lib/text_conversion.h"
#include "ipc/records.h"
#include "platform/os/locale_names.h"
#include "platform/os/percent_encoding.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

constexpr std::wstring_view kPrefix = L"/api/?action=1&p_pro=58";
constexpr std::wstring_view kVersionBuild = L"registry://LocalMachine/Veilpath/VersionBuild";
constexpr std::wstring_view kFirstUnprotected = L"registry://LocalMachine/Veilpath/FirstUnprotectedStateDetectionTime";

std::wstring Encoded(std::wstring_view value) {
  // Encoding works on the UTF-8 bytes, so "é" becomes "%C3%A9".
  return platform::os::WideFromUtf8(platform::os::PercentEncode(platform::os::Utf8FromWide(value)));
}

}  // namespace

RemoteContentRequests::RemoteContentRequests(RemoteContentParts parts) : parts_(std::move(parts)) {
  if (!parts_.write_log) {
    // Taken from parts_, as the parameter has been moved from. The lambda keeps only the address,
    // so the clock must outlive it.
    platform::os::Clock* clock = &parts_.clock;
    parts_.write_log = [clock](std::wstring_view line) { WriteUiLog(line, *clock); };
  }
}

std::uint32_t RemoteContentRequests::BuildRemoteContentUrl(std::wstring_view extra_query, std::wstring& url,
                                                           std::int32_t element_code) {
  if (parts_.words.ServiceLinkState.load() != kLinked) return ServiceUnreachable;
  // The text is begun before the service is asked, so a failed call can leave a partial URL; use
  // it only when the result is 0.
  url = L"https://" + parts_.messaging_authority + std::wstring(kPrefix) + L"&p_elm=" + std::to_wstring(element_code);
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  // Without a session the service is not asked, and the zeroed record goes through the checks
  // below.
  if (parts_.link.HasSession() && parts_.link.SvcGetServiceStatus(status) == ServiceUnreachable) {
    return ServiceUnreachable;
  }
  if (status.State == client_vpn::StateInitializing || status.State == client_vpn::StateError) {
    return ServiceUnreachable;
  }
  url += L"&p_kwcs=" + std::wstring(status.State == client_vpn::StateConnected ? L"1" : L"0");
  url += ClientKeysQuery(ReadClientKeyValues());
  url += extra_query;
  if (parts_.settings.ReadUserSetting(L"Veilpath", L"Logging") == L"RemoteContentRequests") parts_.write_log(url);
  return 0;
}

ClientKeyValues RemoteContentRequests::ReadClientKeyValues() {
  ClientKeyValues values;
  values.ui_language = ClientSettings::LanguageCode(0, true);
  values.user_country =
      ClientSettings::LanguageCode(parts_.user_language.value_or(platform::os::UserDefaultUiLanguage()), false);
  std::uint32_t build = 0;
  parts_.settings.Properties().Get(kVersionBuild, build);
  values.version_build = static_cast<std::int32_t>(build);
  values.spec_build = parts_.settings.ReadSpecBuild();
  // For other kinds first_run stays unset, which makes ClientKeysQuery leave out both time fields.
  if (const std::uint32_t kind = parts_.settings.OemBuildKind(); kind == 4 || kind == 6) {
    values.first_run = parts_.settings.ReadUserSetting(L"Veilpath", L"FirstRunTimestamp");
    values.seconds_now =
        std::chrono::duration_cast<std::chrono::seconds>(parts_.clock.WallTime().time_since_epoch()).count();
  }
  return values;
}

std::wstring ClientKeysQuery(const ClientKeyValues& values) {
  // Language "en", country "US" and build 7 give "&p_lng=en&p_lid=US&p_vbd=7".
  std::wstring query = L"&p_lng=" + Encoded(values.ui_language) + L"&p_lid=" + Encoded(values.user_country) +
                       L"&p_vbd=" + std::to_wstring(values.version_build);
  if (!values.spec_build.empty()) query += L"&p_bld=" + Encoded(values.spec_build);
  // The test is whether a value is present, not whether it has text: an empty one still adds both
  // fields.
  if (values.first_run) {
    // Seconds as 64 bits: the same text as 32 bits until 2038, a true one after.
    query += L"&p_trun=" + Encoded(*values.first_run) + L"&p_actt=" + std::to_wstring(values.seconds_now);
  }
  return query;
}

std::wstring RemoteContentRequests::BuildOfferQuery() const {
  std::int64_t first_unprotected = 0;
  parts_.settings.Properties().Get(kFirstUnprotected, first_unprotected);
  return L"&p_wdef=" + std::wstring(offer_flag_.load() ? L"1" : L"0") + L"&p_usdt=" +
         std::to_wstring(first_unprotected);
}

std::optional<std::int32_t> RemoteContentScreenCode(const std::vector<std::wstring>& words) {
  if (words.size() < 3) return std::nullopt;
  // The third word is the code: "226" there gives 226, while fewer than three words or a word that
  // is no number gives none. The upper limit keeps the cast below from losing anything.
  const auto code = DecimalNumber(words[2], std::numeric_limits<std::int32_t>::max());
  if (!code) return std::nullopt;
  return static_cast<std::int32_t>(*code);
}

bool RemoteContentScreenWantsOffer(std::uint32_t oem_build_kind, std::int32_t element_code) {
  // Both must match: kind 6 with 226 is true, kind 4 with 226 is false.
  return oem_build_kind == 6 && (element_code == 226 || element_code == 227);
}
