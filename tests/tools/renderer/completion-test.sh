#!/usr/bin/env bash
# The renderer's bash completion, as bash runs it: completion-test.sh COMPLETION_SCRIPT TELLANE_RENDER
set -euo pipefail

script=$1
renderer=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=/dev/null
source "$script"
complete -p tellane-render > /dev/null

mkdir -p "$scratch/stems" "$scratch/fx"
touch "$scratch/stems/kick.wav" "$scratch/stems/vocals.flac" "$scratch/picture.png" "$scratch/notes.txt"
cd "$scratch"

failures=0

# expect 'WORDS TO COMPLETE' 'EXPECTED REPLIES, ONE PER LINE': the last word is the one completed.
expect() {
    local line=$1 expected=$2 actual
    read -ra COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$renderer
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tellane_render || true # outside a real completion, compopt complains and fails
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    expected=$(printf '%s\n' "$expected" | sort)
    if [[ $actual != "$expected" ]]; then
        echo "FAILED: '$line' completes to:"
        printf '  %s\n' "${COMPREPLY[@]}"
        echo "expected:"
        printf '  %s\n' $expected
        failures=$((failures + 1))
    fi
}

expect "tellane-render --pre" $'--preset'
expect "tellane-render --li" $'--list\n--list-presets'
expect "tellane-render --program s" $'slap\nsymphony'
expect "tellane-render --program " $'hall\nplate\nslap\nsymphony\ndouble'
expect "tellane-render --preset Dark" $'Dark\\ Plate\nDark\\ Castle'
expect "tellane-render --preset Sl" $'Slap\\ 100/200\nSlap\\ Repeats'
expect "tellane-render --set fee" 'feedback='
expect "tellane-render --set l" $'lpf=\nltime=\nlpitch=\nlfine=\nldelay='
expect "tellane-render --analyze p" 'picture.png'
expect "tellane-render --out-dir " $'fx\nstems'
expect "tellane-render stems/" $'stems/kick.wav\nstems/vocals.flac'
expect "tellane-render --block " ''

if ((failures > 0)); then
    echo "$failures completion(s) failed"
    exit 1
fi
echo "every completion as expected"
