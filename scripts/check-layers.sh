#!/usr/bin/env bash
# Fails, naming the line, where a folder includes what it must not know: the DSP is plain C++ beneath
# the framework, and the processor knows nothing of the panel made for it.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

# forbid FOLDER WHAT PATTERN: no file of FOLDER may include a header whose name matches PATTERN.
forbid() {
    local folder=$1 what=$2 pattern=$3
    local hits
    hits=$(git ls-files "$folder" | grep -E '\.(h|cpp)$' | xargs grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)[>\"]" || true)
    if [ -n "$hits" ]; then
        echo "$folder includes $what:"
        echo "$hits"
        status=1
    fi
}

# Every header of the project's other folders, as an include names it.
headers_of() {
    git ls-files "$@" | grep -E '\.h$' | xargs -n1 basename | sed 's/\./\\./g' | paste -sd'|'
}

forbid dsp/ "the framework" 'juce_[^>"]*'
forbid dsp/ "the project's other code" "$(headers_of processor editor ui diagnostics tools)"
forbid processor/ "the panel" "$(headers_of editor)"

if [ "$status" -eq 0 ]; then
    echo "Layers: dsp/ includes only the standard library and itself; processor/ nothing of the panel"
fi
exit "$status"
