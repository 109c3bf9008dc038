#pragma once

#include "client/app/link/service_link.h"
#include "client/app/services/analytics_event.h"
#include "client/app/settings/client_deployment.h"
#include "kzr/settings/property.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// SendAnalyticsRequest: one GET "https://<AnalyticsHost>[:port]/collect" + the
// query with the headers Host, User-Agent "quorv! Veilpath" and
// "Cache-Control: no-cache", no cookie, no body; only the answer's status is
// read, and ignored. 10 s at most; setting `cancel` ends it at once. A failure
// is neither reported nor retried.
void SendAnalyticsRequest(std::string_view query, const ClientDeployment& deployment,
                          const std::shared_ptr<platform::os::Event>& cancel);

// AnalyticsSender: every event on a thread of its own (AnalyticsThread), so
// that no caller waits; the threads are its own, and Stop cancels their
// requests and joins them. Any thread.
class AnalyticsSender {
 public:
  AnalyticsSender(ServiceLink& link, kzr::settings::RegistryProperties properties, ClientDeployment deployment,
                  std::shared_ptr<platform::os::Event> stop);
  ~AnalyticsSender();
  AnalyticsSender(const AnalyticsSender&) = delete;
  AnalyticsSender& operator=(const AnalyticsSender&) = delete;

  // SendAnalyticsEvent: kind run (the text unused) or error (the text after
  // "#"). Nothing once the stop event is set.
  void SendAnalyticsEvent(AnalyticsKind kind, std::wstring text);
  // Waits for the threads of the events sent so far.
  void WaitForSent();
  // Sets the stop event and waits for every event's thread.
  void Stop();

 private:
  std::uint32_t AnalyticsThread(AnalyticsKind kind, const std::wstring& text);

  ServiceLink& link_;
  const kzr::settings::RegistryProperties properties_;
  const ClientDeployment deployment_;
  const std::shared_ptr<platform::os::Event> stop_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<platform::os::Thread>> threads_;  // guarded by mutex_
};
