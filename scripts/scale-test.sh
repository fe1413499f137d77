#!/usr/bin/env bash
# The panel on a desktop of scale 2: starts the standalone application on a private virtual
# display that says so as a desktop does (see serve_scale in window-test.sh), and checks that the
# panel takes 1720 x 808 physical pixels and is drawn at that size, sharp: the screen must match
# a fresh panel painted at 2 by the probe, not the same panel painted at 1 and stretched.
#
#   scale-test.sh APPLICATION PROBE SCREENSHOT.png
#
# Writes the panel as the screen shows it to SCREENSHOT.png. PROBE is the build's
# tellane_window_probe. Needs what window-test.sh needs, and xsettingsd and xprop
# (scripts/setup.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/window-test.sh
source "$here/window-test.sh"

app=$1
probe=$2
screenshot=$3

# Room for the doubled window, title bar and all.
start_display 1920x1200
serve_scale 2

# The pointer away from where the window opens, so that no control shows its hover look.
xdotool mousemove --sync 0 0
start_app "$app"

wait_until "the revealed panel at scale 2" panel_revealed
[ "$lit" = 0 ] || fail "HALL should be lit at the start, found $lit"
echo "panel revealed at $panel_x,$panel_y, 1720 x 808"
window=$(xdotool search --pid "$app_pid" --name '^Tellane$' | head -n 1)
xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: /window: /p'

shoot "$work/screen.png"
"$probe" crop "$work/screen.png" "$panel_x" "$panel_y" 1720 808 "$screenshot" || fail "could not write $screenshot"
echo "screenshot: $screenshot"
"$probe" painted "$work/screen.png" "$panel_x" "$panel_y" 2 || fail "the panel on the screen is not the panel painted at 2"

close_window
wait_for_exit
[ "$app_status" = 0 ] || fail "the application exited with status $app_status"
echo "the panel drew sharp at scale 2"
