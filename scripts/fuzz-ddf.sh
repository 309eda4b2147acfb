#!/usr/bin/env bash
# Builds the device description fuzz target with clang's libFuzzer and runs
# it for a bounded time, starting from the example device descriptions.
#   scripts/fuzz-ddf.sh [seconds]      (default 20)
# Without clang it says so and succeeds. VIREO_FUZZ_BUILD names the build
# folder (default build-fuzz). scripts/fuzz.sh runs every fuzz target.
set -euo pipefail
exec "$(dirname "$0")/fuzz.sh" "${1:-20}" ddf_fuzz
