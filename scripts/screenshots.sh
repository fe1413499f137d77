#!/usr/bin/env bash
# Remakes the pictures of the panel in docs/ from the running standalone application, on a private
# virtual display: HALL at its defaults, DOUBLE with DETAIL on, and night on; then HALL at its
# defaults on a desktop of scale 2, by the scale test (scale-test.sh), which checks it too.
#
#   screenshots.sh [BUILD_FOLDER]     (default: build; it must hold a Release build)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-build}
app="$here/$folder/Tellane_artefacts/Release/Standalone/Tellane"
probe="$here/$folder/tests/tellane_window_probe"
[ -x "$app" ] || { echo "no application at $app: build first (scripts/build.sh $folder)" >&2; exit 1; }
[ -x "$probe" ] || { echo "no probe at $probe: build the tellane_window_probe target" >&2; exit 1; }

# shellcheck source=scripts/window-test.sh
source "$here/scripts/window-test.sh"

# Pictures show the panel at rest: the pointer on its bottom margin, no knob hovered.
picture() {
    rest_pointer
    shoot "$work/screen.png"
    "$probe" crop "$work/screen.png" "$panel_x" "$panel_y" 860 404 "$here/docs/$1" || fail "could not write docs/$1"
    echo "docs/$1"
}

mkdir -p "$here/docs"
start_display
start_app "$app"
wait_until "the revealed panel" panel_revealed

picture panel-hall.png

rest_pointer
shoot "$work/before.png"
click_at 192 295 # DOUBLE
wait_until "the DOUBLE lamp" lamp_is 4
click_at 304 295 # DETAIL
wait_until "the DETAIL knobs" area_changed "$work/before.png" 372 228 280 100
picture panel-double-detail.png

click_at 304 295 # DETAIL off
click_at 80 251  # HALL
wait_until "the HALL lamp" lamp_is 0
rest_pointer
shoot "$work/before.png"
click_at 791 48 # NIGHT
wait_until "the panel to dim" area_changed "$work/before.png" 28 228 328 90
picture panel-night.png

close_window
wait_for_exit

"$here/scripts/scale-test.sh" "$app" "$probe" "$here/docs/panel-hall-scale-2.png" > /dev/null
echo "docs/panel-hall-scale-2.png"
