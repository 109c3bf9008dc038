#!/usr/bin/env bash
# scripts/screenshots.sh on this build: its pixel checks pass and it leaves a
# PNG file of every window in the folder it is given.
#   screenshots_script_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
skip() { echo "SKIPPED: $*"; exit 77; }
command -v xvfb-run > /dev/null || skip "xvfb-run is not installed"

out=$(mktemp -d /tmp/veilpath-screenshots-test.XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() {
  echo "FAILED: $*"
  echo "--- screenshots.sh said:"; cat "$out/run.log" || true
  exit 1
}

VEILPATH_SKIP_BUILD=1 VEILPATH_BUILD_DIR=$build VEILPATH_SCREENSHOTS=$out/png \
  "$source/scripts/screenshots.sh" > "$out/run.log" 2>&1 || fail "screenshots.sh ended with $?"
for name in kit_main_window dialog_about dialog_caption dialog_child dialog_controls dialog_keys dialog_localised \
  dialog_sized frame frame_sized main_window_disconnected main_window_connecting main_window_connected \
  main_window_error main_window_settings main_window_location_menu \
  dialog_controls_focus_tall dialog_controls_focus_small dialog_controls_focus_radio dialog_controls_focus_labelled \
  dialog_controls_focus_check dialog_controls_focus_focused main_window_focus_close main_window_focus_dropdown \
  main_window_focus_start main_window_focus_settings_button main_window_focus_autoconnect; do
  file=$out/png/$name.png
  [[ -s $file ]] || fail "no $name.png"
  [[ $(head -c 8 "$file" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$name.png is not a PNG file"
done
echo "screenshots.sh: every window written and checked"
