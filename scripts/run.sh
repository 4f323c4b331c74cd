#!/usr/bin/env bash
# Builds a release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUELMORA_TESTS=OFF
cmake --build build/release -j"$(nproc)"
exec build/release/ui/quelmora "$@"
