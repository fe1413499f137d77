#!/usr/bin/env bash
# Checks the built plug-in bundles as hosts and the LV2 validator see them:
# check-bundles.sh ARTEFACTS_FOLDER.
#  - an LV2 host discovers and describes the bundle;
#  - lv2_validate finds nothing but the known findings listed below;
#  - the LV2 and VST3 binaries export their format's entry points and nothing else;
#  - the VST3 bundle holds its binary.
set -euo pipefail

artefacts=$(realpath "$1")
uri="https://norl.audio/plugins/tellane"
bundle="$artefacts/LV2/Tellane.lv2"
vst3_binary="$artefacts/VST3/Tellane.vst3/Contents/x86_64-linux/Tellane.so"

# The LV2 vocabularies beside the bundle, so that lilv can name its class.
info=$(LV2_PATH="$artefacts/LV2:/usr/lib/lv2" lv2info "$uri")
grep -q "Name: *Tellane" <<< "$info" || { echo "lv2info does not describe $uri"; exit 1; }
grep -q "Author Email: *mailto:" <<< "$info" || { echo "LV2 bundle lacks the maker's e-mail"; exit 1; }
grep -q "Class: *Reverb" <<< "$info" || { echo "LV2 bundle does not describe a reverb"; exit 1; }
echo "LV2: $uri loads"

# Known findings, each one whole, as the validator prints it:
#  - the framework marks the program choice lv2:portProperty lv2:enumeration, a property that LV2
#    defines for ports only; hosts read it on parameters to show a list, so it stays.
known_findings=(
    "error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|$uri:program|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration"
)
validation=$(cd "$bundle" && lv2_validate manifest.ttl dsp.ttl ui.ttl 2>&1) || true
# One line per finding: its heading and the indented lines that follow it, joined by '|'.
findings=$(awk '/^(error|warning)/ { if (f) print f; f = $0; next }
                /^ *$/ { next }
                /^       / && f { sub(/^ +/, ""); f = f "|" $0; next }
                { if (f) print f; f = "" }
                END { if (f) print f }' <<< "$validation")
unexpected=$(grep -vxF -f <(printf '%s\n' "${known_findings[@]}") <<< "$findings" || true)
if [[ -n $unexpected ]]; then
    echo "lv2_validate reports:"
    echo "$unexpected" | tr '|' '\n'
    exit 1
fi
grep -q "^Found [0-9]* errors among" <<< "$validation" || { echo "lv2_validate did not run:"; echo "$validation"; exit 1; }
echo "LV2: lv2_validate finds only the ${#known_findings[@]} known finding(s)"

# Two plug-ins in one host process that export the same names can bind to each other's code.
check_exports() {
    local binary=$1 expected=$2 actual
    actual=$(nm -D --defined-only "$binary" | awk '{ print $3 }' | sort | paste -sd' ')
    if [[ $actual != "$expected" ]]; then
        echo "$binary exports: $actual"
        echo "expected only: $expected"
        exit 1
    fi
}
check_exports "$bundle/libTellane.so" "lv2_descriptor lv2ui_descriptor"
echo "LV2: exports only its entry points"

test -f "$vst3_binary" || { echo "VST3 binary missing"; exit 1; }
check_exports "$vst3_binary" "GetPluginFactory ModuleEntry ModuleExit"
echo "VST3: bundle complete, exports only its entry points"
