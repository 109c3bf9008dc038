/*
 * Carries out the update worker's steps by handing them to the settings, analytics, crash report,
 * toaster and download code. The update configuration links several steps: DownloadUpdateConfig
 * fetches it, and LaunchCrashReporter and IsUpdateAvailable load it again from the same path, each
 * through the signature check. DownloadSetup and RunSetup share the setup held in downloads_, so a
 * download must succeed before RunSetup has something to start.
 */
#include "client/app/update/client_update_actions.h"

#include "client/app/services/crash_reporter.h"
#include "client/app/update/update_rule.h"

#include <utility>

ClientUpdateActions::ClientUpdateActions(ClientUpdateParts parts, ClientWords& words, ClientSettings& settings,
                                         ServiceLink& link, AnalyticsSender& analytics, platform::os::Clock& clock)
    : parts_(std::move(parts)),
      words_(words),
      settings_(settings),
      link_(link),
      analytics_(analytics),
      clock_(clock),
      downloads_(parts_.downloads, words) {}

void ClientUpdateActions::RemoveEarlierSetups() { DownloadedSetup::RemoveEarlierFolders(); }

void ClientUpdateActions::SendRunEvent() { analytics_.SendAnalyticsEvent(AnalyticsKind::kRun, {}); }

std::uint32_t ClientUpdateActions::DownloadUpdateConfig() {
  return downloads_.DownloadUpdateConfig(settings_.OemBuildKind(), settings_.ReadSpecBuild());
}

void ClientUpdateActions::LaunchCrashReporter() {
  kzr::settings::SignedCustomFile config;
  // Stays 0 when the configuration does not load with a passed check; the reporter is launched
  // either way.
  std::int64_t dump_reporting = 0;
  if (parts_.downloads.check.LoadSigned(parts_.downloads.config_file, config) == 0) {
    config.Get(L"Veilpath", L"DumpReporting", 0, dump_reporting);
  }
  ::LaunchCrashReporter(settings_, words_, link_, dump_reporting, parts_.start_program);
}

void ClientUpdateActions::StartDailyRemoteToasterTask() {
  if (parts_.start_daily_toaster) parts_.start_daily_toaster(parts_.downloads.stop);
}

bool ClientUpdateActions::IsUpdateAvailable() {
  UpdateFacts facts;
  facts.data_folder_known = !settings_.GetClientFolder(L"DataFolder").empty();
  kzr::settings::SignedCustomFile config;
  // Without a checked configuration latest_release keeps its default, and the rule still runs on
  // the other facts.
  if (parts_.downloads.check.LoadSigned(parts_.downloads.config_file, config) == 0) {
    std::int64_t latest = 0;
    config.Get(L"Update", L"LatestRelease", 0, latest);
    facts.latest_release = latest;
  }
  settings_.Properties().Get(L"registry://LocalMachine/Veilpath/VersionBuild", facts.installed_build);
  facts.oem_kind = settings_.OemBuildKind();
  facts.first_run_timestamp = settings_.ReadUserSetting(L"Veilpath", L"FirstRunTimestamp");
  facts.now = clock_.WallTime();
  // The :: names the free function; plain IsUpdateAvailable would find this member, which takes no
  // facts.
  return ::IsUpdateAvailable(facts);
}

std::uint32_t ClientUpdateActions::DownloadSetup() { return downloads_.DownloadSetup(); }

std::uint32_t ClientUpdateActions::RunSetup() { return downloads_.RunSetup(parts_.start_program); }
