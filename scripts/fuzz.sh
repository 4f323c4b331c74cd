#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer and runs each for a given time.
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]    (60 seconds and every target by default)
#
# Each run starts from the target's seed corpus (tests/fuzz/corpus/TARGET) and keeps what it
# adds in build/fuzz/corpus/TARGET; an input that breaks a check is left in
# build/fuzz/artifacts/TARGET and fails the script. One job a target, one target at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --fuzz
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(pdu text scan)
fi
cmake -S tests/fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j4
for t in "${targets[@]}"; do
    mkdir -p "build/fuzz/corpus/$t" "build/fuzz/artifacts/$t"
    max_len=4096
    [ "$t" = scan ] && max_len=16384
    echo "fuzzing $t for $seconds s"
    "build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="build/fuzz/artifacts/$t/" "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t"
done
