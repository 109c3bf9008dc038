#!/usr/bin/env bash
# Shows the HTML kit's acceptance page, every dialog and frame page of the UI
# library's tests and the client's main window in the service's states (and
# with its settings pane and location menu open) in windows on an X server of
# its own (xvfb-run), writes each window as a PNG file and checks a few chosen
# pixels of each (a button's label in its middle, a radio's strokes inside its
# box, the mark of the service's state): it fails when the windows look wrong.
# The focus ring is captured on each kind of control, focused in turn
# ("dialog_controls_focus_<id>": buttons on a light and a dark ground, a bare
# and a labelled radio, a check box; "main_window_focus_<id>", reached by Tab
# keys: the caption's glyph buttons, the location choice, the blue Connect
# button, Settings, the drop-downs of the settings pane), its ring checked
# all around the control.
#
# Settings (environment): VEILPATH_BUILD_DIR (build), VEILPATH_SCREENSHOTS
# (<build>/screenshots), VEILPATH_JOBS, VEILPATH_SKIP_BUILD=1 (use the build as it is).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VEILPATH_BUILD_DIR:-$root/build}
out=${VEILPATH_SCREENSHOTS:-$build/screenshots}
jobs=${VEILPATH_JOBS:-$(nproc)}
programs=("$build/tests/client/ui_lib/client_ui_lib_look_gui_tests" "$build/tests/client/app/gui/client_app_gui_tests")

if [[ -z ${VEILPATH_SKIP_BUILD:-} ]]; then
  "$root/scripts/setup-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" --parallel "$jobs" --target client_ui_lib_look_gui_tests client_app_gui_tests
fi
command -v xvfb-run > /dev/null || { echo "xvfb-run is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }

mkdir -p "$out"
rm -f "$out"/*.png
for program in "${programs[@]}"; do
  VEILPATH_SCREENSHOTS=$out xvfb-run -a -s "-screen 0 1280x1024x24" "$program"
done
echo "Screenshots in $out:"
ls "$out"
