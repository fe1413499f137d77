#!/usr/bin/env bash
# The panel in a real window: starts the standalone application on a private virtual display and
# drives it as a user would, with real X pointer and key events.
#
#   window-test.sh APPLICATION PROBE
#
# It waits for the revealed panel, clicks SLAP and turns a knob, undoes and redoes with Ctrl+Z and
# Ctrl+Shift+Z, types a value into a knob's box and undoes it, waits for a tooltip, then closes the window with its close button and checks the
# exit status, the trace lines and the state the application saved. PROBE is the build's
# tellane_window_probe. Needs Xvfb, xdotool and ImageMagick's import (scripts/setup.sh).
#
# The functions are shared with the screenshot script, which sources this file.
set -euo pipefail

# Every wait polls and gives up after this many seconds: generous, for a busy machine.
bound=${TELLANE_WINDOW_BOUND:-90}

# Physical pixels to one of the panel's own: what the scripts that source this file set for a
# scaled desktop (serve_scale). Positions given to the functions below are the panel's own.
scale=1

work=$(mktemp -d)
display_pid=""
settings_pid=""
app_pid=""

cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2> /dev/null; then
        kill "$app_pid" 2> /dev/null || true
        wait "$app_pid" 2> /dev/null || true
    fi
    if [ -n "$settings_pid" ]; then
        kill "$settings_pid" 2> /dev/null || true
        wait "$settings_pid" 2> /dev/null || true
    fi
    if [ -n "$display_pid" ]; then
        kill "$display_pid" 2> /dev/null || true
        wait "$display_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    if [ -f "$work/home/trace.log" ]; then
        echo "--- trace" >&2
        cat "$work/home/trace.log" >&2
    fi
    if [ -f "$work/app.log" ]; then
        echo "--- application output" >&2
        tail -n 40 "$work/app.log" >&2
    fi
    exit 1
}

# Runs the command until it succeeds, at most `bound` seconds: wait_until DESCRIPTION COMMAND...
wait_until() {
    local what=$1
    shift
    local end=$((SECONDS + bound))
    until "$@"; do
        if [ "$SECONDS" -ge "$end" ]; then
            fail "gave up after $bound s waiting for $what"
        fi
        sleep 0.2
    done
}

# A virtual display of our own, on the first free number, so that nothing else shares it:
# start_display [WIDTHxHEIGHT] (default 1280x1024). It keeps what it was told (serve_scale's work
# area) when its last client leaves, as the server otherwise resets itself then.
start_display() {
    screen_size=${1:-1280x1024}
    command -v Xvfb > /dev/null || fail "Xvfb is missing (scripts/setup.sh installs it)"
    command -v xdotool > /dev/null || fail "xdotool is missing (scripts/setup.sh installs it)"
    command -v import > /dev/null || fail "ImageMagick's import is missing (scripts/setup.sh installs it)"

    exec 5> "$work/display"
    Xvfb -displayfd 5 -screen 0 "${screen_size}x24" -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
    display_pid=$!
    exec 5>&-
    wait_until "the virtual display" test -s "$work/display"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

# Makes the display a desktop of that whole-number scale, as far as the framework's X11 code sees
# one: serve_scale SCALE. It takes the per-monitor scale only from its RandR path, which it
# follows only when the root window has the work area that every window manager publishes; it
# then reads the XSETTINGS value Gdk/WindowScalingFactor first (before gsettings, whose default
# answer of 0 means 1, and the monitor's DPI). xsettingsd serves the value, as a desktop's
# settings daemon does.
serve_scale() {
    command -v xsettingsd > /dev/null || fail "xsettingsd is missing (scripts/setup.sh installs it)"
    command -v xprop > /dev/null || fail "xprop is missing (scripts/setup.sh installs it)"

    echo "Gdk/WindowScalingFactor $1" > "$work/xsettings.conf"
    xsettingsd -c "$work/xsettings.conf" > "$work/xsettingsd.log" 2>&1 &
    settings_pid=$!
    wait_until "the settings manager" bash -c "xprop -name xsettingsd _XSETTINGS_SETTINGS 2> /dev/null | grep -q '^_XSETTINGS_SETTINGS('"

    # Four cardinals: x, y, width and height of the desktop.
    xprop -root -f _NET_WORKAREA 32cccc -set _NET_WORKAREA "0, 0, ${screen_size%x*}, ${screen_size#*x}"
    wait_until "the work area" bash -c "xprop -root _NET_WORKAREA 2> /dev/null | grep -q '^_NET_WORKAREA(CARDINAL)'"
    scale=$1
}

# Starts the application with fresh settings and the diagnostics trace on: start_app APPLICATION
start_app() {
    mkdir -p "$work/home"
    HOME="$work/home" TELLANE_TRACE="$work/home/trace.log" "$1" > "$work/app.log" 2>&1 &
    app_pid=$!
}

app_running() { kill -0 "$app_pid" 2> /dev/null; }

# The screen as a PNG: shoot FILE
shoot() { import -window root "$1" 2> /dev/null; }

# Finds the panel on the screen; sets panel_x, panel_y, revealed and lit (the program whose lamp
# shows, -1 for none). False while no panel shows.
read_panel() {
    app_running || fail "the application ended early"
    shoot "$work/screen.png" || return 1
    local found
    found=$("$probe" panel "$work/screen.png" "$scale" 2> /dev/null) || return 1
    read -r panel_x panel_y revealed lit <<< "$found"
}

panel_revealed() { read_panel && [ "$revealed" = 1 ]; }
lamp_is() { read_panel && [ "$lit" = "$1" ]; }

# Pointer actions at panel coordinates.
pointer_to() { xdotool mousemove --sync $((panel_x + $1 * scale)) $((panel_y + $2 * scale)); }
click_at() {
    pointer_to "$1" "$2"
    xdotool click 1
}
# Drags from (X, Y) upwards by DY pixels in small steps: drag_up X Y DY
drag_up() {
    pointer_to "$1" "$2"
    xdotool mousedown 1
    local step
    for step in 1 2 3 4 5 6; do
        pointer_to "$1" $(($2 - $3 * step / 6))
    done
    xdotool mouseup 1
}

# Rests the pointer on the panel's bottom margin, where nothing reacts to it, so that keys still
# reach the window under the pointer and no control shows its hover look.
rest_pointer() { pointer_to 430 398; }

# Pixels of the panel area (X Y W H) that differ between the current screen and a saved one.
differs_from() {
    local saved=$1
    shift
    shoot "$work/now.png"
    "$probe" differ "$work/now.png" "$saved" $((panel_x + $1 * scale)) $((panel_y + $2 * scale)) $(($3 * scale)) $(($4 * scale))
}
area_changed() { [ "$(differs_from "$@")" -gt 0 ]; }
area_changed_by() {
    local least=$1
    shift
    [ "$(differs_from "$@")" -gt "$least" ]
}
area_same() { [ "$(differs_from "$@")" -eq 0 ]; }

# The application's window and its close button, which the framework draws at the right end of
# its title bar, scaled with the panel.
close_window() {
    local window geometry width
    window=$(xdotool search --pid "$app_pid" --name '^Tellane$' | head -n 1)
    [ -n "$window" ] || fail "no application window"
    geometry=$(xdotool getwindowgeometry --shell "$window")
    eval "$geometry"
    width=$WIDTH
    xdotool mousemove --sync $((X + width - 17 * scale)) $((Y + 13 * scale)) click 1
}

# Waits for the application to end and returns its exit status in app_status.
wait_for_exit() {
    wait_until "the application to end" bash -c "! kill -0 $app_pid 2> /dev/null"
    app_status=0
    wait "$app_pid" || app_status=$?
    app_pid=""
}

# Checks that the lines appear in the trace in this order: lines_in_order TEXT...
lines_in_order() {
    local trace=$work/home/trace.log at=0 text found
    for text in "$@"; do
        found=$(grep -n -F -- " ms  $text" "$trace" | cut -d: -f1 | awk -v after="$at" '$1 > after { print; exit }')
        [ -n "$found" ] || fail "trace line missing or out of order: $text"
        at=$found
    done
}

main() {
    local app=$1
    probe=$2

    start_display
    start_app "$app"

    wait_until "the revealed panel" panel_revealed
    [ "$lit" = 0 ] || fail "HALL should be lit at the start, found $lit"
    echo "panel revealed at $panel_x,$panel_y"

    # SLAP loads its first preset.
    click_at 304 251
    wait_until "the SLAP lamp" lamp_is 2
    rest_pointer
    shoot "$work/slap.png"

    # LEFT, the first of SLAP's knobs, turned up: the parameter display shows the new value.
    local display="152 78 568 100"
    drag_up 422 258 60
    rest_pointer
    # shellcheck disable=SC2086
    wait_until "the display to show the turned knob" area_changed "$work/slap.png" $display

    # Ctrl+Z undoes the turn: the display shows the preset's value again, SLAP stays lit.
    xdotool key --clearmodifiers ctrl+z
    # shellcheck disable=SC2086
    wait_until "the turn to be undone" area_same "$work/slap.png" $display
    read_panel
    [ "$lit" = 2 ] || fail "undoing the knob turn changed the program"

    # Once more undoes the program key; Ctrl+Shift+Z redoes it.
    xdotool key --clearmodifiers ctrl+z
    wait_until "HALL again after undo" lamp_is 0
    xdotool key --clearmodifiers ctrl+shift+z
    wait_until "SLAP again after redo" lamp_is 2

    # A value typed into LEFT's box and entered with Return: Ctrl+Z undoes it straight away, with
    # no click on the panel first.
    click_at 422 306
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 150
    xdotool key Return
    rest_pointer
    # shellcheck disable=SC2086
    wait_until "the display to show the typed value" area_changed "$work/slap.png" $display
    xdotool key --clearmodifiers ctrl+z
    # shellcheck disable=SC2086
    wait_until "the typed value to be undone" area_same "$work/slap.png" $display

    # Resting on a knob shows its tooltip in the panel, beside the pointer (not where the knob was
    # last pressed: the framework shows no tip there).
    rest_pointer
    shoot "$work/rest.png"
    pointer_to 426 262
    wait_until "a tooltip" area_changed_by 200 "$work/rest.png" 470 200 80 50
    rest_pointer

    close_window
    wait_for_exit
    [ "$app_status" = 0 ] || fail "the application exited with status $app_status"

    lines_in_order "processor: constructed" "editor: creating" "editor: constructor done" "editor: created" \
        "editor: text input context unchanged (no window yet)" "editor: fonts warm after" \
        "undo" "undo" "redo" "undo" "editor: closed" "editor: fully destroyed" \
        "closing: processor destructor starts" "trace end"

    # What the application saved on the way out: SLAP's first preset, with the knob turn undone.
    local state
    state=$("$probe" state "$work/home/.config/Tellane.settings") || fail "no saved state"
    grep -qx "preset 7" <<< "$state" || fail "saved preset is not 7: $state"
    grep -qx "program 2" <<< "$state" || fail "saved program is not SLAP"
    grep -qx "ltime 100" <<< "$state" || fail "the knob turn was not undone in the saved state"

    echo "the panel worked in a real window"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    main "$@"
fi
