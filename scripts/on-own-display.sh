#!/usr/bin/env bash
# Runs a command on a private virtual display of the given size and 24-bit colour, which nothing
# else shares, with the pointer in its top-left corner (away from the windows that the command
# opens), and stops the display after it: on-own-display.sh WIDTHxHEIGHT COMMAND...
# Exits with the command's status.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/window-test.sh
source "$here/window-test.sh"

start_display "$1"
shift
xdotool mousemove --sync 0 0
"$@"
