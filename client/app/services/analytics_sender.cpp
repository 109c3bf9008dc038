/*
 * Sends each event from a thread of its own, which fills the event, builds the query and performs
 * one HTTPS request. The stop event has two uses: once set it turns new events away, and it is the
 * cancel handle of the requests under way. The mutex guards the thread list and is not held while
 * a thread is waited for.
 */
#include "client/app/services/analytics_sender.h"

#include "platform/http/request.h"
#include "platform/os/clock.h"
#include "platform/os/utf8.h"
#include "platform/os/wait.h"

#include <algorithm>
#include <utility>

namespace {

// Bounds each phase and also the total, so that four phases of 10 s cannot add up to 40 s.
constexpr std::chrono::milliseconds kRequestBound{10000};

}  // namespace

void SendAnalyticsRequest(std::string_view query, const ClientDeployment& deployment,
                          const std::shared_ptr<platform::os::Event>& cancel) {
  platform::http::Request request;
  request.host = platform::os::Utf8FromWide(deployment.AnalyticsHost);
  request.port = deployment.AnalyticsPort;
  request.path = "/collect" + std::string(query);
  request.secure = true;
  request.ca_file = platform::os::Utf8FromWide(deployment.CaFile);
  request.timeouts = {.resolve = kRequestBound,
                      .connect = kRequestBound,
                      .send = kRequestBound,
                      .receive = kRequestBound,
                      .total = kRequestBound};
  request.user_agent = "quorv! Veilpath";
  request.headers = {"Cache-Control: no-cache"};
  request.status_only = true;
  request.cancel = cancel;
  static_cast<void>(platform::http::Perform(request));
}

AnalyticsSender::AnalyticsSender(ServiceLink& link, kzr::settings::RegistryProperties properties,
                                 ClientDeployment deployment, std::shared_ptr<platform::os::Event> stop)
    : link_(link), properties_(std::move(properties)), deployment_(std::move(deployment)), stop_(std::move(stop)) {}

// The threads use this object through their captured this, so they must have ended before its
// members go.
AnalyticsSender::~AnalyticsSender() { Stop(); }

void AnalyticsSender::SendAnalyticsEvent(AnalyticsKind kind, std::wstring text) {
  const std::lock_guard lock(mutex_);
  // Tested under the lock: a call that gets past it has listed its thread before WaitForSent,
  // which Stop runs after setting the event, can copy the list.
  if (platform::os::IsSignalledNow(stop_)) return;
  // A thread counts as signalled once it has ended; dropping those here keeps the list from
  // growing with every event.
  std::erase_if(threads_, [](const auto& thread) { return platform::os::IsSignalledNow(thread); });
  auto thread = platform::os::Thread::Start(
      [this, kind, text = std::move(text)] { return AnalyticsThread(kind, text); }, {.name = "Analytics"});
  // When no thread could be started, the event is dropped silently.
  if (thread) threads_.push_back(std::move(thread));
}

void AnalyticsSender::WaitForSent() {
  std::vector<std::shared_ptr<platform::os::Thread>> threads;
  {
    const std::lock_guard lock(mutex_);
    // Copied so that the waits run without the lock; otherwise a caller with a new event would
    // block until the requests ended. The shared pointers keep the threads alive meanwhile.
    threads = threads_;
  }
  for (const auto& thread : threads) {
    platform::os::WaitOne(thread, platform::os::kInfinite, platform::os::RealClock::Instance());
  }
}

void AnalyticsSender::Stop() {
  // No thread starts once the stop event is set.
  stop_->Set();
  WaitForSent();
  const std::lock_guard lock(mutex_);
  threads_.clear();
}

std::uint32_t AnalyticsSender::AnalyticsThread(AnalyticsKind kind, const std::wstring& text) {
  // The event is filled here, not by the caller: reading the service's status may take its call's bound.
  AnalyticsEvent event;
  if (kind == AnalyticsKind::kRun) {
    FillRunEvent(event, properties_, link_);
  } else {
    FillErrorEvent(event, text, link_);
  }
  SendAnalyticsRequest(BuildAnalyticsQuery(event, deployment_.AnalyticsProperty), deployment_, stop_);
  return 0;
}
