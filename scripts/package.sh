#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds Release in FOLDER (default build) and
# makes the package from the install rules, in FOLDER/package. Prints the package's path last.
#   package.sh [FOLDER]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-build}

"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$folder" -DCMAKE_BUILD_TYPE=Release

cd "$here/$folder"
rm -f package/*.deb
cpack -G DEB --config CPackConfig.cmake >&2
ls "$here/$folder"/package/*.deb
