#pragma once

#include "client/app/link/service_link.h"
#include "kzr/settings/property.h"

#include <cstdint>
#include <string>
#include <string_view>

// The client's web-analytics events (the measurement protocol, version 1):
// "run" once a process with the installed build, "error" for a service error
// the tray hears of, with its number.
enum class AnalyticsKind : std::uint32_t { kRun = 0, kError = 1 };

struct AnalyticsEvent {
  std::string client_id;  // UTF-8: the service's ClientGuid; empty when its status could not be read
  std::wstring category = L"kws";
  std::wstring action;  // "run" or "error"
  std::wstring label;   // "build #<VersionBuild>" or "#<error number>"
};

// Label "build #" and the registry's VersionBuild (0 when missing).
void FillRunEvent(AnalyticsEvent& event, const kzr::settings::RegistryProperties& properties, ServiceLink& link);
// Label "#" and the text.
void FillErrorEvent(AnalyticsEvent& event, std::wstring_view text, ServiceLink& link);

// "?v=1&tid=<property>&t=event&cid=<client id>&ec=<category>&ea=<action>&el=<label>",
// every value percent-encoded from UTF-8 (the labels hold "#" and a blank,
// which would cut the query and break the request line).
std::string BuildAnalyticsQuery(const AnalyticsEvent& event, std::wstring_view property);
