#!/usr/bin/env bash
# Renders every factory preset over two inputs at two block sizes, with the input filters set, and
# prints one checksum of the audio per render: the check that a change left the sound alone.
#   render-presets.sh RENDERER FOLDER
# writes FOLDER/*.wav and FOLDER/checksums; compare two FOLDERs' checksums with diff.
set -euo pipefail

renderer=$(realpath "$1")
folder=$2
mkdir -p "$folder"
cd "$folder"

# The inputs: mono noise with clicks at 48 kHz, stereo decaying tones at 44.1 kHz.
python3 - <<'EOF'
import math, random, struct, wave

def write(name, rate, channels, frames):
    with wave.open(name, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for frame in frames:
            for x in frame:
                data += struct.pack("<h", max(-32767, min(32767, int(round(x * 32767)))))
        w.writeframes(bytes(data))

random.seed(7)
rate = 48000
noise = []
for i in range(rate * 2):
    x = 0.25 * (2.0 * random.random() - 1.0) if i < rate // 2 else 0.0
    if i % 12000 == 0:
        x = 0.9
    noise.append((x,))
write("noise-clicks.wav", rate, 1, noise)

rate = 44100
tones = []
for i in range(int(rate * 1.5)):
    t = i / rate
    decay = math.exp(-3.0 * t)
    tones.append((0.5 * decay * math.sin(2 * math.pi * 220 * t), 0.4 * decay * math.sin(2 * math.pi * 330 * t + 0.3)))
write("tones-stereo.wav", rate, 2, tones)
EOF

: > checksums
for preset in $(seq 0 17); do
    for input in noise-clicks tones-stereo; do
        for block in 512 37; do
            out="p${preset}-${input}-b${block}.wav"
            "$renderer" "$input.wav" "$out" --preset "$preset" --set lpf=6 --set hpf=120 --block "$block" --quiet
            # The audio and its length, not the header's other fields.
            printf '%s  %s\n' "$(tail -c +45 "$out" | sha256sum | cut -c1-16)" "$out" >> checksums
        done
    done
done
echo "$(wc -l < checksums) renders, $(cut -d' ' -f1 checksums | sort -u | wc -l) distinct, in $folder/checksums"
