#!/usr/bin/env bash
# The standalone application end to end through JACK: a private server with the dummy driver
# (48 kHz, blocks of 256, synchronous, so that every client runs in every cycle however busy the
# machine), the application started with JACK as its device, its input unmuted and PLATE in its
# settings, a known file played into it and its output recorded by a client of our own, and the
# recording compared with tellane-render's output for the same file and state.
# jack-end-to-end.sh APPLICATION TELLANE_RENDER JACK_LOOP STANDALONE_SETTINGS
set -euo pipefail

app=$1
render=$2
loop=$3
make_settings=$4
limit=60 # seconds for each wait; a busy machine may need many

# Both run the same processor code on the same 32-bit float samples, so they should agree
# exactly; the bound still leaves room for a last-bit difference in a float path, and lies far
# below the 16-bit input conditioning's step (3.05e-5) and the -90 dBFS (3.2e-5) at which the
# automatic tail ends.
tolerance=1e-6

work=$(mktemp -d)
server=tellane-test-$$
export JACK_DEFAULT_SERVER=$server
jackd_pid=
app_pid=

stop() { # PID: bounded SIGTERM, then SIGKILL
    kill -TERM "$1" 2>/dev/null || return 0
    for ((i = 0; i < limit * 10; i++)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
}
cleanup() {
    if [ -n "$app_pid" ]; then stop "$app_pid"; fi
    if [ -n "$jackd_pid" ]; then stop "$jackd_pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT

show_logs() {
    for log in application.txt trace.txt jackd.txt; do
        echo "--- $log"
        cat "$work/$log" 2>/dev/null || true
    done
}

# PLATE: a time-invariant program, so the output does not depend on how long the application
# ran before the input came (HALL's modulation runs from the start). The settings reach every
# part of its path: predelay, both input filters, the wet and dry mix and the output level.
plate=(program=1 time=1.2 predelay=12 mix=0.5 lpf=6 hpf=120 output=-3)
"$make_settings" "$work/.config/Tellane.settings" "$work/plate.state" "${plate[@]}"
"$loop" make-input "$work/input.wav"
"$render" "$work/input.wav" "$work/expected.wav" --state "$work/plate.state" --float --block 256 --quiet
frames=$("$loop" frames "$work/expected.wav")

jackd --no-realtime --sync --timeout 10000 --name "$server" -d dummy -r 48000 -p 256 > "$work/jackd.txt" 2>&1 &
jackd_pid=$!
if ! jack_wait --server "$server" --wait --timeout "$limit" > /dev/null; then
    echo "the JACK server did not start within $limit s"
    show_logs
    exit 1
fi

HOME="$work" TELLANE_TRACE="$work/trace.txt" "$app" > "$work/application.txt" 2>&1 &
app_pid=$!

# Records a second longer than the expected output, for the time the input takes to come back.
if ! "$loop" play-record "$work/input.wav" "$work/recorded.wav" Tellane $((frames + 48000)) "$limit"; then
    show_logs
    exit 1
fi

stop "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=
if [ "$status" -ne 0 ]; then
    echo "the application ended with status $status"
    show_logs
    exit 1
fi

if ! "$loop" compare "$work/expected.wav" "$work/recorded.wav" "$tolerance"; then
    show_logs
    exit 1
fi
