#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer (in the sanitizer tree of
# scripts/sanitizer-tree.sh) and runs each on a copy of its seed corpus, with
# its dictionary when it has one, as many at a time as VEILPATH_JOBS allows:
# the targets whose input reaches the root service from outside (ROOT_INPUT in
# their CMakeLists.txt) for root-seconds, with libFuzzer's value profile, and
# first, so that the long runs start while every core is free; every other
# target for seconds. An input may take 10 s, or the seconds the file "timeout"
# beside a target's corpus names (a target whose work per input is bounded).
# Usage: scripts/fuzz.sh [seconds [root-seconds]]   (defaults 20 and 6 x seconds)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
root_seconds=${2:-$((seconds * 6))}
jobs=${VEILPATH_JOBS:-$(nproc)}

source "$root/scripts/sanitizer-tree.sh"
build=$sanitizer_tree
configure_sanitizer_tree
cmake --build "$build" --parallel "$jobs" --target fuzz_targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one target; its log and any crashing input stay in $work.
fuzz_one() {
  local target=$1 corpus=$2 kind=$3 binary time per_input=10 options=()
  binary=$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n 1)
  time=$seconds
  if [[ "$kind" == root ]]; then
    time=$root_seconds
    # Comparisons with sizes and bounds (a line's length) become progress.
    options+=(-use_value_profile=1)
  fi
  if [[ -f "$(dirname "$corpus")/dictionary" ]]; then options+=(-dict="$(dirname "$corpus")/dictionary"); fi
  if [[ -f "$(dirname "$corpus")/timeout" ]]; then per_input=$(<"$(dirname "$corpus")/timeout"); fi
  mkdir -p "$work/$target"
  cp -r "$corpus/." "$work/$target/"
  if ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS=print_stacktrace=1 \
      "$binary" -max_total_time="$time" -timeout="$per_input" -rss_limit_mb=2048 "${options[@]}" \
      -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
    echo "fuzz: $target ran clean for ${time}s"
  else
    echo "fuzz: $target FAILED"
    touch "$work/$target.failed"
  fi
}

running=0
while IFS='=' read -r target corpus kind; do
  [[ -n "$target" ]] || continue
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" "$corpus" "$kind" &
  running=$((running + 1))
done < <(grep '=root$' "$build/fuzz_targets.txt"; grep -v '=root$' "$build/fuzz_targets.txt")
wait

failed=()
for marker in "$work"/*.failed; do
  [[ -e "$marker" ]] || continue
  target=$(basename "$marker" .failed)
  tail -n 40 "$work/$target.log"
  cp "$work/$target-"* "$root" 2>/dev/null || true
  failed+=("$target")
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (crashing inputs copied to $root)"
  exit 1
fi
echo "fuzz: all targets ran clean"
