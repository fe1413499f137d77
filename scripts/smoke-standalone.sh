#!/usr/bin/env bash
# Starts the standalone application on the current display with a fresh settings folder and checks
# that it is still running after a few seconds: smoke-standalone.sh APPLICATION [SECONDS].
set -euo pipefail

app=$1
seconds=${2:-3}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

status=0
HOME="$home" timeout "$seconds" "$app" > "$home/output.txt" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    echo "the application ended by itself (status $status) within $seconds s:"
    cat "$home/output.txt"
    exit 1
fi
echo "the application ran for $seconds s"
