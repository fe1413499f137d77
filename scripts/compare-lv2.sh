#!/usr/bin/env bash
# Tellane beside the LV2 plug-ins musicians use for the same jobs, measured in one sitting: each
# round runs every plug-in and Tellane's own benchmark once, so the slow and fast moments of a
# shared machine hit them all alike. Prints, per program, Tellane's speed and its peer's as
# multiples of real time (median, minimum and maximum over the rounds) and their ratio.
#
#   scripts/compare-lv2.sh                 # 5 rounds of 10 s each
#   ROUNDS=9 DURATION=20 scripts/compare-lv2.sh
#
# The peers come from Debian (installed here if missing). They run in the project's LV2 benchmark
# host (bench/Lv2Host.cpp, built with the benchmarks); Tellane's programs run through bench/'s
# processBlock benchmark, which drives the same processor as the plug-in, and its LV2 bundle in
# the host for the program it starts with. All at 48 kHz, blocks of 512, on noise.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

rounds=${ROUNDS:-5}
duration=${DURATION:-10}
rate=48000
block=512
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scripts/setup.sh calf-plugins dragonfly-reverb-lv2 mda-lv2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELLANE_BENCHMARKS=ON >/dev/null
cmake --build build --target Tellane_LV2 tellane_bench_process tellane_lv2_host >/dev/null

# Tellane's bundle from this build, ahead of any installed copy.
mkdir -p "$work/lv2"
cp -r build/Tellane_artefacts/Release/LV2/Tellane.lv2 "$work/lv2/"
export LV2_PATH="$work/lv2:/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2:/usr/local/lib/lv2"

# The subject of the manifest's "a lv2:Plugin" statement.
tellane_uri=$(awk '/^<.*>$/ { subject = substr($0, 2, length($0) - 2) }
                   /a lv2:Plugin/ { print subject; exit }' "$work/lv2/Tellane.lv2/manifest.ttl")

# program | Tellane benchmark | peer name | peer URI | goal (Tellane / peer at least)
rows=(
    "HALL|processBlock/program:0|Calf Reverb|http://calf.sourceforge.net/plugins/Reverb|2"
    "PLATE|processBlock/program:1|Dragonfly Plate|urn:dragonfly:plate|2"
    "SLAP|processBlock/program:2|Calf Vintage Delay|http://calf.sourceforge.net/plugins/VintageDelay|2"
    "SYMPHONY|processBlock/program:3|Calf Multi Chorus|http://calf.sourceforge.net/plugins/MultiChorus|2"
    "DOUBLE|processBlock/program:4|mda Detune|http://drobilla.net/plugins/mda/Detune|0.4"
)

# x real time of one LV2 run
lv2_speed() {
    build/bench/tellane_lv2_host -r "$rate" -b "$block" -s "$duration" "$1" | awk -F'\t' '/^RESULT/ { print $8 }'
}

declare -A runs
for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    for row in "${rows[@]}"; do
        IFS='|' read -r _ _ _ uri _ <<<"$row"
        runs[$uri]+="$(lv2_speed "$uri") "
    done
    runs[tellane_lv2]+="$(lv2_speed "$tellane_uri") "

    # Every benchmark once, as x real time: "name value" lines.
    while read -r name value; do
        runs[$name]+="$value "
    done < <(build/bench/tellane_bench_process --benchmark_min_time="$duration" \
                 --benchmark_filter='^(processBlock/program:[0-4]|hallWithTimeAutomation)$' \
                 --benchmark_format=csv 2>/dev/null |
             awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "\"x_realtime\"") col = i; next }
                      { gsub(/"/, "", $1); print $1, $col }')
done

# "median min max" of the numbers given
stats() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g |
        awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                  printf "%.0f %.0f %.0f", m, v[1], v[NR] }'
}

printf '\n# %s Hz, block %s, %s rounds of %s s; load after: %s\n' \
    "$rate" "$block" "$rounds" "$duration" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-22s %-20s %-22s %7s %6s\n' program "Tellane x (min-max)" peer "peer x (min-max)" ratio goal
status=0
for row in "${rows[@]}"; do
    IFS='|' read -r program bench peer uri goal <<<"$row"
    read -r t tmin tmax <<<"$(stats "${runs[$bench]:-}")"
    read -r p pmin pmax <<<"$(stats "${runs[$uri]:-}")"
    ratio=$(awk "BEGIN { printf \"%.2f\", $t / $p }")
    met=$(awk "BEGIN { print ($ratio >= $goal) ? \"met\" : \"MISSED\" }")
    [ "$met" = met ] || status=1
    printf '%-10s %-22s %-20s %-22s %7s %6s %s\n' "$program" "$t ($tmin-$tmax)" "$peer" "$p ($pmin-$pmax)" \
        "$ratio" "$goal" "$met"
done

read -r a amin amax <<<"$(stats "${runs[hallWithTimeAutomation]:-}")"
read -r h _ _ <<<"$(stats "${runs[processBlock/program:0]:-}")"
share=$(awk "BEGIN { printf \"%.0f\", 100 * ($h - $a) / $h }")
met=$(awk "BEGIN { print ($a >= 150 && $share <= 15) ? \"met\" : \"MISSED\" }")
[ "$met" = met ] || status=1
printf '%-10s %-22s %s\n' "HALL, time" "$a ($amin-$amax)" "automated every block: $share % below HALL at rest (goal: >= 150 x and <= 15 %) $met"

read -r l lmin lmax <<<"$(stats "${runs[tellane_lv2]}")"
printf '%-10s %-22s %s\n' "HALL, LV2" "$l ($lmin-$lmax)" "Tellane's bundle in the same host as the peers"
exit $status
