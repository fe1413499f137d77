#!/usr/bin/env bash
# Starts the standalone application on the current display with a fresh home folder and the
# trace on, sends it SIGNAL (TERM, HUP or INT, which is Ctrl+C in its terminal) once it runs, and
# checks that it closed as when its window is closed: exit status 0, the trace's closing lines in
# order, and the settings file written with the last state. quit-on-signal.sh APPLICATION SIGNAL
set -euo pipefail

app=$1
signal=$2
limit=60 # seconds for each wait; a busy machine may need many

home=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

trace=$home/trace.log
settings=$home/.config/Tellane.settings

show_output() {
    echo "--- application output"
    cat "$home/output.txt" || true
    echo "--- trace"
    cat "$trace" || true
}

HOME="$home" TELLANE_TRACE="$trace" "$app" > "$home/output.txt" 2>&1 &
pid=$!

# The handlers are in place once the processor is constructed; a signal that comes before the
# message loop runs waits for it.
for ((i = 0; i < limit * 10; i++)); do
    if grep -q "processor: constructed" "$trace" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the application ended before it was sent SIG$signal"
    show_output
    exit 1
fi
if ! grep -q "processor: constructed" "$trace"; then
    echo "the application did not construct its processor within $limit s"
    show_output
    exit 1
fi
if [ -e "$settings" ]; then
    echo "a settings file exists before the application was closed"
    exit 1
fi

kill "-$signal" "$pid"

for ((i = 0; i < limit * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the application was still running $limit s after SIG$signal"
    show_output
    exit 1
fi

status=0
wait "$pid" || status=$?
pid=
if [ "$status" -ne 0 ]; then
    echo "the application ended with status $status after SIG$signal"
    show_output
    exit 1
fi

# The closing lines, in this order, with "trace end" last of all.
closing=$(grep -n -e "closing: processor destructor starts" -e "closing: font warm-up wait" -e "trace end" "$trace" \
          | cut -d: -f1 | tr '\n' ' ')
last=$(tail -n 1 "$trace")
read -r -a lines <<< "$closing"
if [ "${#lines[@]}" -ne 3 ] || [ "${lines[0]}" -ge "${lines[1]}" ] || [ "${lines[1]}" -ge "${lines[2]}" ] \
   || [[ "$last" != *"ms  trace end"* ]]; then
    echo "the trace does not close as it should (closing lines at: $closing)"
    show_output
    exit 1
fi

# The wrapper keeps the last state in its settings file, where the next start restores it.
if ! grep -q '<VALUE name="filterState" val="[^"]' "$settings" 2>/dev/null; then
    echo "no settings file with the last state at $settings:"
    cat "$settings" 2>/dev/null || true
    exit 1
fi

echo "SIG$signal closed the application: status 0, trace closed, settings and state saved"
