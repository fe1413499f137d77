#!/usr/bin/env bash
# Runs the whole test command while both cores are kept busy by other work, as on a loaded
# machine: two lowest-priority busy loops run for the length of the run and end with it.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

loops=()
stop_loops() {
    for pid in "${loops[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
}
trap stop_loops EXIT

for _ in 1 2; do
    nice -n 19 bash -c 'while :; do :; done' &
    loops+=("$!")
done

"$here/scripts/test.sh" "$@"
