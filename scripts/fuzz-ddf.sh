#!/usr/bin/env bash
# Builds the device description fuzz target with clang's libFuzzer and runs
# it for a bounded time, starting from the example device descriptions.
#   scripts/fuzz-ddf.sh [seconds]      (default 20)
# Without clang it says so and succeeds. VIREO_FUZZ_BUILD names the build
# folder (default build-fuzz).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="${VIREO_FUZZ_BUILD:-$root/build-fuzz}"
if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "clang not found: the device description fuzz target is not run"
  exit 0
fi
cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target ddf_fuzz -j "$(nproc)"
corpus="$build/ddf_corpus"
mkdir -p "$corpus"
cp "$root"/examples/devices/*.ddf "$root"/examples/devices/*.sfr "$corpus/"
"$build/ddf_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=70000 -print_final_stats=1 "$corpus"
