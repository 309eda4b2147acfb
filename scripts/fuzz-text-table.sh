#!/usr/bin/env bash
# Builds the text-table fuzz target with clang's libFuzzer and runs it for a
# bounded time, starting from the seeds in fuzz/text_table_seeds.
#   scripts/fuzz-text-table.sh [seconds]      (default 20)
# Without clang it says so and succeeds. VIREO_FUZZ_BUILD names the build
# folder (default build-fuzz). scripts/fuzz.sh runs every fuzz target.
set -euo pipefail
exec "$(dirname "$0")/fuzz.sh" "${1:-20}" text_table_fuzz
