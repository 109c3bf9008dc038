/*
 * Ties the update worker's interface to the client's own services. The object keeps its parts by
 * value and the shared services by reference, so those services must outlive it. The download
 * steps act on one UpdateDownloads, which keeps the setup between DownloadSetup and RunSetup.
 */
#pragma once

#include "client/app/link/service_link.h"
#include "client/app/services/analytics_sender.h"
#include "client/app/settings/client_settings.h"
#include "client/app/shared/client_words.h"
#include "client/app/system/program_starter.h"
#include "client/app/update/update_downloads.h"
#include "client/app/update/update_worker.h"
#include "platform/os/clock.h"

#include <functional>
#include <memory>

// Starts the daily remote-toaster task with the stop event (the tray's).
using DailyToasterStarter = std::function<void(const std::shared_ptr<platform::os::Event>& stop)>;

struct ClientUpdateParts {
  UpdateDownloadParts downloads;
  // Starts both the crash reporter and the setup, so replacing it changes both.
  ProgramStarter start_program = StartProgram;
  DailyToasterStarter start_daily_toaster;  // none: nothing starts
};

// The update worker's steps as the client takes them.
class ClientUpdateActions final : public UpdateActions {
 public:
  ClientUpdateActions(ClientUpdateParts parts, ClientWords& words, ClientSettings& settings, ServiceLink& link,
                      AnalyticsSender& analytics, platform::os::Clock& clock);

  void RemoveEarlierSetups() override;
  void SendRunEvent() override;
  std::uint32_t DownloadUpdateConfig() override;
  void LaunchCrashReporter() override;
  void StartDailyRemoteToasterTask() override;
  bool IsUpdateAvailable() override;
  std::uint32_t DownloadSetup() override;
  std::uint32_t RunSetup() override;

 private:
  // Must stay declared before downloads_: members are built in this order, and downloads_ is built
  // from parts_.downloads.
  const ClientUpdateParts parts_;
  ClientWords& words_;
  ClientSettings& settings_;
  ServiceLink& link_;
  AnalyticsSender& analytics_;
  platform::os::Clock& clock_;
  UpdateDownloads downloads_;
};
