#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the whole test suite, then builds the tests
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them once more.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# Ardour is one of the hosts the install check asks to find the installed plug-ins.
scripts/setup.sh ardour

# GUI tests open real windows; a private virtual display serves them on a machine without one.
with_display=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")

echo "== Release build and tests"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
"${with_display[@]}" ctest --test-dir build --output-on-failure -j2 --timeout 600

echo "== Plug-in bundles"
scripts/check-bundles.sh build/Tellane_artefacts/Release

echo "== The Debian package and a user install"
scripts/check-install.sh build

echo "== Sanitizer build and tests"
CC=clang CXX=clang++ scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTELLANE_SANITIZE=ON \
    -DTELLANE_FORMATS=Standalone -DTELLANE_BENCHMARKS=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"${with_display[@]}" ctest --test-dir build-asan --output-on-failure -j2 --timeout 1200

echo "== All tests passed"
