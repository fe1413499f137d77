#!/usr/bin/env bash
# Fails, naming the places, where a source file differs from what the repository's .clang-format
# makes of it: run clang-format -i on those files.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
