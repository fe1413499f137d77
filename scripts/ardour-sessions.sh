#!/usr/bin/env bash
# Runs the session sequence of ardour-reopen.lua (factory preset through Ardour's list, MIX set
# through Ardour, save, reopen, read, export, save, reopen, read) in Ardour 7's headless Lua
# session tool RUNS times for each format, with the bundles of a build folder, and checks that no
# run loses the edit:
#   - the sound: the export after reopening carries as much of the dry noise as an export made
#     after MIX was set through Ardour once more at the end. Measured above the preset's reverb (its low-pass is at 5.5 kHz) as the
#     level of the second difference over the last 1.5 s, which the reverb's build-up hardly moves
#     (runs agree within a few tenths of a decibel) and MIX from 0.5 to 0.25 raises by 3 dB;
#   - VST3 only, since Ardour 7 and 8 show an LV2 parameter only as they last wrote it: every
#     control reads as it did after the edit, after reopening, after the export and after a
#     second save and reopening, and the session file stores the edited MIX.
# ardour-sessions.sh [BUILD_FOLDER] [RUNS]     (Debian's ardour package provides ardour7-lua)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-20}
mix=0.5
level_db=1.0
artefacts=$build/Tellane_artefacts/Release

command -v ardour7-lua >/dev/null || { echo "ardour7-lua is not installed (apt-get install ardour)"; exit 1; }
for bundle in "$artefacts/LV2/Tellane.lv2" "$artefacts/VST3/Tellane.vst3"; do
    [ -d "$bundle" ] || { echo "no bundle at $bundle"; exit 1; }
done

# Ardour finds the bundles in ~/.lv2 and ~/.vst3. Bundles of Tellane already installed there wait
# in the scratch folder meanwhile and come back at the end.
work=$(mktemp -d)
mkdir -p "$work/kept" "$HOME/.lv2" "$HOME/.vst3"
restore() {
    rm -rf "$HOME/.lv2/Tellane.lv2" "$HOME/.vst3/Tellane.vst3"
    [ ! -e "$work/kept/Tellane.lv2" ] || mv "$work/kept/Tellane.lv2" "$HOME/.lv2/"
    [ ! -e "$work/kept/Tellane.vst3" ] || mv "$work/kept/Tellane.vst3" "$HOME/.vst3/"
    rm -rf "$work"
}
trap restore EXIT
[ ! -e "$HOME/.lv2/Tellane.lv2" ] || mv "$HOME/.lv2/Tellane.lv2" "$work/kept/"
[ ! -e "$HOME/.vst3/Tellane.vst3" ] || mv "$HOME/.vst3/Tellane.vst3" "$work/kept/"
cp -a "$artefacts/LV2/Tellane.lv2" "$HOME/.lv2/"
cp -a "$artefacts/VST3/Tellane.vst3" "$HOME/.vst3/"
# Ardour's window scans VST3 bundles itself; headless, its scanner has to be run first. The copies keep
# their times: Ardour ignores a scan no newer than the bundle, and the scan takes the same second.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner "$HOME/.vst3/Tellane.vst3" >/dev/null 2>&1

check() { # FORMAT SESSION LOG: prints what was lost, nothing when nothing was
    python3 - "$@" "$mix" "$level_db" <<'EOF'
import math, re, struct, sys, wave
kind, session, log, mix, tolerance = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
lost = []

def level(path, seconds=1.5):
    w = wave.open(path)
    width, rate, n, channels = w.getsampwidth(), w.getframerate(), w.getnframes(), w.getnchannels()
    w.setpos(max(0, n - int(seconds * rate)))
    raw = w.readframes(n)
    scale = float(1 << (8 * width - 1))
    values = [int.from_bytes(raw[i:i + width], "little", signed=True) / scale for i in range(0, len(raw), width)]
    total, count = 0.0, 0
    for c in range(channels):
        x = values[c::channels]
        for i in range(2, len(x)):
            total += (x[i] - 2 * x[i - 1] + x[i - 2]) ** 2
            count += 1
    return 10 * math.log10(total / max(1, count) + 1e-30)

try:
    edited, reopened = level(f"{session}/export/edited.wav"), level(f"{session}/export/reopened.wav")
    if abs(edited - reopened) > tolerance:
        lost.append(f"export after reopening at {reopened:.2f} dB (high band), as edited {edited:.2f} dB")
except (OSError, EOFError, wave.Error) as e:
    lost.append(f"no export to compare: {e}")

stages = {}
for line in open(log, errors="replace"):
    # STAGE NAME VALUE, where a name may hold spaces
    parts = line.split()
    if len(parts) >= 3 and parts[0] in ("set", "reopened", "exported", "second"):
        try:
            stages.setdefault(parts[0], {})[" ".join(parts[1:-1])] = float(parts[-1])
        except ValueError:
            pass
missing = [stage for stage in ("set", "reopened", "exported", "second") if stage not in stages]
if missing:
    lost.append(f"the sequence ended before '{missing[0]}'")

if kind == "VST3" and not missing:
    if abs(stages["set"].get("Mix", -1) - mix) > 1e-6:
        lost.append(f"Mix read {stages['set'].get('Mix')} right after it was set")
    for stage in ("reopened", "exported", "second"):
        for name, value in stages["set"].items():
            if abs(stages[stage].get(name, math.nan) - value) > 1e-6 or math.isnan(stages[stage].get(name, math.nan)):
                lost.append(f"{stage}: {name} {stages[stage].get(name)}, set {value}")
    stored = re.search(r'<Port id="108124" value="([^"]*)"', open(f"{session}/tellane.ardour").read())
    if stored is None or abs(float(stored.group(1)) - mix) > 1e-6:
        lost.append(f"the session stores Mix {stored.group(1) if stored else 'nowhere'}")

print("\n".join(lost))
EOF
}

status=0
for kind in LV2 VST3; do
    bad=0
    for ((run = 1; run <= runs; run++)); do
        session=$work/sessions/$kind-$run
        log=$work/$kind-$run.log
        TL_KIND=$kind TL_SESSION=$session TL_PRESET="Dark Castle" TL_MIX=$mix \
            timeout 300 ardour7-lua "$here/scripts/ardour-reopen.lua" > "$log" 2>&1 || echo "(ardour7-lua ended with status $?)" >> "$log"
        lost=$(check "$kind" "$session" "$log")
        if [ -n "$lost" ]; then
            bad=$((bad + 1))
            echo "$kind run $run lost:"
            echo "$lost" | sed 's/^/    /'
            grep -E "ended with status|double free|Abort" "$log" | sed 's/^/    /' || true
        fi
    done
    echo "$kind: $runs runs of preset, edit, save, reopen, read, export, save, reopen, read: $bad with a lost value"
    [ "$bad" -eq 0 ] || status=1
done
exit $status
