#!/usr/bin/env bash
# Builds a test build with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQUELMORA_SANITIZE=ON -DQUELMORA_TESTS=ON \
    -DQUELMORA_BENCH=ON
cmake --build build/test -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build/test
ctest --output-on-failure -j"$(nproc)" --timeout 600
