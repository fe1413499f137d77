#!/usr/bin/env bash
# Configures and builds one build folder: build.sh FOLDER [extra cmake arguments].
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
folder=$1
shift

cmake -S "$here" -B "$here/$folder" -G Ninja "$@"
cmake --build "$here/$folder"
