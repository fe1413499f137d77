#!/usr/bin/env bash
# Remakes the decay pictures that the README shows, with tellane-render --analyze: HALL at its
# defaults and SLAP's "Slap Repeats" preset, into docs/. Installs what is missing and builds the
# renderer in a Release build folder first: decay-pictures.sh [FOLDER] (default: build).
# The pictures use only the program's embedded fonts, so every machine draws them alike.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-build}

"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$here/$folder" --target tellane-render

render="$here/$folder/Tellane_artefacts/Release/Standalone/tellane-render"
"$render" --analyze "$here/docs/decay-hall.png"
"$render" --preset "Slap Repeats" --analyze "$here/docs/decay-slap-repeats.png"
