#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the whole test suite; builds the tests again
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs them once more; runs the tests
# that use threads once more under ThreadSanitizer; and runs the DSP tests once more on the DSP's
# plain C++ path, which a processor without SSE2 takes.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

phase() {
    printf '== %s (at %d:%02d)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60))
}

# Ardour is one of the hosts the install check asks to find the installed plug-ins.
scripts/setup.sh ardour

# GUI tests open real windows; a private virtual display serves them on a machine without one.
with_display=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")

phase "Source format and layers"
scripts/check-format.sh
scripts/check-layers.sh

# Here a warning in the project's own code fails the build.
strict=-DTELLANE_WARNINGS_AS_ERRORS=ON

phase "Release build"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release "$strict"

# The sanitizer builds need neither display nor audio. They compile at the lowest priority while
# the Release tests and checks run, in the time those spend waiting on windows, servers and
# hosts; the tests pass with both cores busy.
sanitizer_builds() {
    # The plain C++ path: only the DSP tests, which build in seconds.
    nice -n 19 cmake -S "$here" -B "$here/build-scalar" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELLANE_DSP_SCALAR=ON "$strict" \
        -DTELLANE_FORMATS=Standalone -DTELLANE_BENCHMARKS=OFF
    nice -n 19 cmake --build "$here/build-scalar" --target tellane_dsp_tests
    CC=clang CXX=clang++ nice -n 19 scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTELLANE_SANITIZE=ON "$strict" \
        -DTELLANE_FORMATS=Standalone -DTELLANE_BENCHMARKS=OFF
    CC=clang CXX=clang++ nice -n 19 scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DTELLANE_SANITIZE_THREADS=ON "$strict" \
        "-DTELLANE_FORMATS=Standalone;LV2;VST3" -DTELLANE_BENCHMARKS=OFF
}
mkdir -p build
sanitizer_log=build/sanitizer-builds.log
# In a process group of its own, so that a failure below stops the whole build with it.
set -m
sanitizer_builds > "$sanitizer_log" 2>&1 &
builds=$!
set +m
trap 'kill -- "-$builds" 2> /dev/null || true' EXIT

phase "Release tests"
"${with_display[@]}" ctest --test-dir build --output-on-failure -j2 --timeout 600

phase "The Debian package and a user install"
scripts/check-install.sh build

phase "Sanitizer builds"
if ! wait "$builds"; then
    tail -n 60 "$sanitizer_log"
    echo "The sanitizer builds failed; the whole log is $sanitizer_log" >&2
    exit 1
fi
trap - EXIT

phase "DSP tests on the plain C++ path"
build-scalar/tests/tellane_dsp_tests

phase "Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    "${with_display[@]}" ctest --test-dir build-asan --output-on-failure -j2 --timeout 1200
)

phase "Tests that use threads under ThreadSanitizer"
(
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/ThreadSanitizer.supp"
    "${with_display[@]}" ctest --test-dir build-tsan --output-on-failure -j2 --timeout 1200
)

phase "All tests passed"
