#!/usr/bin/env bash
# Checks that an LV2 host can discover and describe the built bundle, and that the VST3 bundle
# holds its binary: check-bundles.sh ARTEFACTS_FOLDER.
set -euo pipefail

artefacts=$(realpath "$1")
uri="https://norl.audio/plugins/tellane"

info=$(LV2_PATH="$artefacts/LV2" lv2info "$uri")
grep -q "Name: *Tellane" <<< "$info" || { echo "lv2info does not describe $uri"; exit 1; }
grep -q "Author Email: *mailto:" <<< "$info" || { echo "LV2 bundle lacks the maker's e-mail"; exit 1; }
echo "LV2: $uri loads"

test -f "$artefacts/VST3/Tellane.vst3/Contents/x86_64-linux/Tellane.so" || { echo "VST3 binary missing"; exit 1; }
echo "VST3: bundle complete"
