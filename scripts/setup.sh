#!/usr/bin/env bash
# Installs, with apt, whatever the build and the tests need and this machine lacks, and any
# further packages named as arguments.
# Runs as root, or through sudo; never prompts.
set -euo pipefail

packages=(
    g++ clang libclang-rt-14-dev cmake ninja-build pkg-config ccache clang-format python3
    juce-modules-source lv2-dev libjack-jackd2-dev libasound2-dev libfreetype-dev libsndfile1-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth lilv-utils liblilv-dev sordi
    jackd2
    xdotool imagemagick xsettingsd x11-utils
    dpkg-dev lintian desktop-file-utils man-db bsdextrautils file librsvg2-bin
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo -n)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q < /dev/null
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" < /dev/null
