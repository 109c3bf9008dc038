/*
 * Fills an analytics event and renders it as a query string. Both fill functions ask the service
 * for the client id, so they can take as long as that call does; BuildAnalyticsQuery works only
 * from the values it is handed.
 */
#include "client/app/services/analytics_event.h"

#include "ipc/records.h"
#include "platform/os/percent_encoding.h"
#include "platform/os/utf8.h"

namespace {

// The service's pseudonymous id, when its status can be read.
std::string ClientIdOf(ServiceLink& link) {
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  // An empty id stops nothing: the event is still built, with no value after "cid=".
  if (link.SvcGetServiceStatus(status) == ServiceUnreachable) return {};
  return ipc::GetNarrowText(status.ClientGuid);
}

std::string Encoded(std::wstring_view text) { return platform::os::PercentEncode(platform::os::Utf8FromWide(text)); }

}  // namespace

void FillRunEvent(AnalyticsEvent& event, const kzr::settings::RegistryProperties& properties, ServiceLink& link) {
  std::uint32_t build = 0;
  properties.Get(L"registry://LocalMachine/Veilpath/VersionBuild", build);
  event.label = L"build #" + std::to_wstring(build);
  event.client_id = ClientIdOf(link);
  event.category = L"kws";
  event.action = L"run";
}

void FillErrorEvent(AnalyticsEvent& event, std::wstring_view text, ServiceLink& link) {
  event.label = L"#" + std::wstring(text);
  event.client_id = ClientIdOf(link);
  event.category = L"kws";
  event.action = L"error";
}

std::string BuildAnalyticsQuery(const AnalyticsEvent& event, std::wstring_view property) {
  // The client id is UTF-8 already and is encoded directly, while the wide texts go through
  // Encoded first. The "#" of a label becomes %23, so it cannot start a fragment.
  return "?v=1&tid=" + Encoded(property) + "&t=event&cid=" + platform::os::PercentEncode(event.client_id) +
         "&ec=" + Encoded(event.category) + "&ea=" + Encoded(event.action) + "&el=" + Encoded(event.label);
}
