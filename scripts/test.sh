#!/usr/bin/env bash
# Installs what is missing, configures, builds with every core and runs all tests: the GCC
# build (the programs, the benches, the GUI and end-to-end tests, the install check), the
# threaded tests under ThreadSanitizer, the unit and integration tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and every fuzz target on its seeds (longer where the input
# reaches the root service).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VEILPATH_BUILD_DIR:-$root/build}
jobs=${VEILPATH_JOBS:-$(nproc)}

"$root/scripts/setup-deps.sh"
source "$root/scripts/compiler-cache.sh"

# Line tables are enough for a failing test's backtrace; full debug info costs a quarter of
# the compile time and more of the links. The unit and integration test programs are the
# sanitizer tree's below: compiled once, not twice.
release_flags="-O2 -g1 -DNDEBUG"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$release_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$release_flags" \
  -DVEILPATH_UNIT_TESTS_ELSEWHERE=ON "${compiler_cache_options[@]}"
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300

# The engine's threads (core, refresh loop, ping, connection, WiFi watchdog), the D-Bus layer's
# signal thread, the local RPC runtime with the host's procedures and senders, the service
# host with its worker, the client's link, watcher, notification server and application, its
# update worker and downloads, its analytics senders and the download library's cancellation
# under ThreadSanitizer, in a build of their own that holds only these
# (clang: it compiles them faster than GCC, the test files with a precompiled gtest; unoptimised,
# as the other clang tree, which compiles faster; its tests still take seconds).
source "$root/scripts/sanitizer-tree.sh"
tsan_build=${VEILPATH_TSAN_BUILD_DIR:-$root/build-tsan}
tsan_flags="-O0 -gline-tables-only -DNDEBUG"
configure_clang_tree "$tsan_build" "$tsan_flags" -DVEILPATH_SANITIZE=thread
cmake --build "$tsan_build" --parallel "$jobs" --target engine_core_tests engine_backend_tests \
  engine_backend_integration_tests engine_connection_integration_tests engine_wifi_tests \
  platform_dbus_integration_tests platform_rpc_tests host_command_tests host_notify_tests \
  host_main_tests host_worker_tests client_app_link_tests client_app_notify_tests client_app_system_tests \
  client_app_core_tests client_app_core_integration_tests client_app_update_tests \
  client_app_update_integration_tests client_app_services_integration_tests kzr_commchannel_integration_tests \
  platform_tray_integration_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir "$tsan_build" --output-on-failure --parallel "$jobs" --timeout 300 \
  -R '^(EngineCore|SharedServerList|RpcClientReply|BackendRefreshLoop|BackendPing|EngineShutdownDuringExchange|EngineBackendAcceptance|ConnectionTest|WifiWatchdogFixture|PlatformDbus|RpcServer|CommandProcedures|Notifier|ServiceHostTest|DirtyWorkThreadTest|ServiceLinkTest|ServiceWatcher|ClientNotifyServer|NotifyRoutines|SingleInstance|AppTest|AppUpdateTest|UpdateWorkerTest|UpdateDownloadsTest|AnalyticsSenderTest|CommChannelTest|StatusNotifierItemTest)'

# The unit and integration tests under AddressSanitizer and UndefinedBehaviorSanitizer, leaks
# included, in the clang tree the fuzz targets are built in (built together, compiled once).
# The install layout test needs every program; the GCC build above runs it.
configure_sanitizer_tree
cmake --build "$sanitizer_tree" --parallel "$jobs" --target unit_and_integration_tests fuzz_targets
ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir "$sanitizer_tree" --output-on-failure --parallel "$jobs" --timeout 300 \
  -L '^(unit|integration)$' -E '^Packaging\.'

# Every fuzz target on its seed corpus, from the same tree: briefly, and those whose input
# reaches the root service from outside (OpenVPN's configuration and output, the back end's
# answers, RPC frames) for six times as long, or VEILPATH_FUZZ_ROOT_SECONDS.
"$root/scripts/fuzz.sh" "${VEILPATH_FUZZ_SECONDS:-5}" ${VEILPATH_FUZZ_ROOT_SECONDS:+"$VEILPATH_FUZZ_ROOT_SECONDS"}
