#pragma once

#include "client/app/link/service_link.h"
#include "client/app/settings/client_settings.h"
#include "client/app/shared/client_words.h"
#include "client/app/system/program_starter.h"

#include <cstdint>

// LaunchCrashReporter: starts the uploader "<ProgramFolder>/qvBugReport" (the
// registry's ProgramFolder as stored; outside this system) as the user, with
// the arguments --product 11 --path <the user's dumps folder> --version
// 1.0.<VersionBuild>, then, when linked, --guid <the service's ClientGuid>
// (empty without a session), then --fraction <DumpReporting> when that is not
// 0. Nothing starts without a data folder, a program folder or a dumps
// folder, nor when linked but the service's status cannot be read. A failed
// start is ignored; nothing waits for the uploader.
void LaunchCrashReporter(ClientSettings& settings, const ClientWords& words, ServiceLink& link,
                         std::int64_t dump_reporting, const ProgramStarter& start);
