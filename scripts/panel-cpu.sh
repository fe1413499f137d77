#!/usr/bin/env bash
# What an open, idle panel costs: starts the standalone application on a private virtual display,
# waits for its panel, rests the pointer on the panel's margin, and measures the processor time
# the application and the display server use over a span (30 s unless given), as a share of one
# core.
#
#   panel-cpu.sh [BUILD_FOLDER [SECONDS]]     (default: build, 30; it must hold a Release build)
#
# Nothing plays (the machine may have no sound card), so the meters rest; the paint benchmark's
# editorMeterTick gives the cost of a tick while they move.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-build}
span=${2:-30}
case $folder in
    /*) build=$folder ;;
    *) build=$here/$folder ;;
esac
app="$build/Tellane_artefacts/Release/Standalone/Tellane"
probe="$build/tests/tellane_window_probe"
[ -x "$app" ] || { echo "no application at $app: build first (scripts/build.sh $folder)" >&2; exit 1; }
[ -x "$probe" ] || { echo "no probe at $probe: build the tellane_window_probe target" >&2; exit 1; }

# shellcheck source=scripts/window-test.sh
source "$here/scripts/window-test.sh"

# Processor time a process has used so far, in clock ticks: cpu_ticks PID
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

start_display
# As a user starts it: without the diagnostics trace, whose watchdog has work of its own.
mkdir -p "$work/home"
HOME="$work/home" "$app" > "$work/app.log" 2>&1 &
app_pid=$!
wait_until "the revealed panel" panel_revealed
rest_pointer

# The first seconds still hold the start's work (fonts, the first full paints).
settle_end=$((SECONDS + 3))
while [ "$SECONDS" -lt "$settle_end" ]; do sleep 0.5; done

# perf counts to the microsecond where it is installed; /proc's ticks are a hundredth of a second.
if command -v perf > /dev/null && perf stat -e task-clock -p "$app_pid" -x, -- sleep 0.1 > /dev/null 2>&1; then
    measured=$(perf stat -e task-clock -x, -p "$app_pid" -- sleep "$span" 2>&1 > /dev/null | cut -d, -f1)
    awk -v ms="$measured" -v span="$span" 'BEGIN { printf "over %d s with the panel open and idle: application %.2f %% of a core (perf task-clock)\n", span, ms / (10 * span) }'
    exit 0
fi

hz=$(getconf CLK_TCK)
app_start=$(cpu_ticks "$app_pid")
display_start=$(cpu_ticks "$display_pid")
wall_start=$(date +%s%N)
span_end=$((SECONDS + span))
while [ "$SECONDS" -lt "$span_end" ]; do sleep 1; done
app_used=$(($(cpu_ticks "$app_pid") - app_start))
display_used=$(($(cpu_ticks "$display_pid") - display_start))
wall_ns=$(($(date +%s%N) - wall_start))

share() { awk -v used="$1" -v hz="$hz" -v ns="$wall_ns" 'BEGIN { printf "%.2f", 100 * used / hz / (ns / 1e9) }'; }
echo "over $((wall_ns / 1000000000)) s with the panel open and idle:" \
    "application $(share "$app_used") % of a core, display server $(share "$display_used") %"
