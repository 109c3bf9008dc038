#!/usr/bin/env bash
# Installs what is missing, configures, builds with every core and runs all tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VEILPATH_BUILD_DIR:-$root/build}
jobs=${VEILPATH_JOBS:-$(nproc)}

"$root/scripts/setup-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300

# The engine's threads (core, refresh loop, ping, connection, WiFi watchdog), the D-Bus layer's
# signal thread and the local RPC runtime with the host's procedures and senders under
# ThreadSanitizer, in a build of their own.
tsan_build=${VEILPATH_TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEILPATH_SANITIZE=thread
cmake --build "$tsan_build" --parallel "$jobs" --target engine_core_tests engine_backend_tests \
  engine_connection_integration_tests engine_wifi_tests platform_dbus_integration_tests \
  platform_rpc_tests host_command_tests host_notify_tests host_main_tests host_worker_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan_build" --output-on-failure --parallel "$jobs" --timeout 300 \
  -R '^(EngineCore|BackendRefreshLoop|BackendPing|ConnectionTest|WifiWatchdogFixture|PlatformDbus|RpcServer|CommandProcedures|Notifier|ServiceHostTest|DirtyWorkThreadTest)'

# Every fuzz target briefly on its seed corpus (clang, libFuzzer, ASan, UBSan).
"$root/scripts/fuzz.sh" "${VEILPATH_FUZZ_SECONDS:-15}"
