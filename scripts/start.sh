#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the standalone application.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release
exec "$here/build/Tellane_artefacts/Release/Standalone/Tellane" "$@"
