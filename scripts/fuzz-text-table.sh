#!/usr/bin/env bash
# Builds the text-table fuzz target with clang's libFuzzer and runs it for a
# bounded time, starting from the seeds in fuzz/text_table_seeds.
#   scripts/fuzz-text-table.sh [seconds]      (default 20)
# Without clang it says so and succeeds. VIREO_FUZZ_BUILD names the build
# folder (default build-fuzz, shared with the other fuzz targets).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="${VIREO_FUZZ_BUILD:-$root/build-fuzz}"
if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "clang not found: the text-table fuzz target is not run"
  exit 0
fi
cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target text_table_fuzz -j "$(nproc)"
corpus="$build/text_table_corpus"
mkdir -p "$corpus"
cp "$root"/fuzz/text_table_seeds/* "$corpus/"
"$build/text_table_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 "$corpus"
