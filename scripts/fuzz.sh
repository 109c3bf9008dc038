#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer and runs each on a copy of
# its seed corpus for the given number of seconds (default 20).
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VEILPATH_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-20}
jobs=${VEILPATH_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEILPATH_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$jobs" --target fuzz_targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
while IFS='=' read -r target corpus; do
  [[ -n "$target" ]] || continue
  binary=$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n 1)
  mkdir -p "$work/$target"
  cp -r "$corpus/." "$work/$target/"
  echo "fuzz: $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    cp "$work/$target-"* "$root" 2>/dev/null || true
    failed+=("$target")
  fi
done <"$build/fuzz_targets.txt"

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (crashing inputs copied to $root)"
  exit 1
fi
echo "fuzz: all targets ran clean"
