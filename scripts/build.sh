#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [release|asan|tsan] [TARGET...]  -> build/, build-asan/ or build-tsan/
# With targets named, only those (and what they need) are built.
# VIREO_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Cache entries that do not depend on where the tree is checked out, so a
# fresh clone (CI) reuses what an earlier build of another clone compiled.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
flavour="${1:-release}"
shift || true
case "$flavour" in
  release) dir="$root/build"; extra=() ;;
  asan) dir="$root/build-asan"; extra=(-DVIREO_SANITIZE=address -DVIREO_BUILD_BENCH=OFF) ;;
  tsan) dir="$root/build-tsan"; extra=(-DVIREO_SANITIZE=thread -DVIREO_BUILD_BENCH=OFF) ;;
  *) echo "usage: scripts/build.sh [release|asan|tsan] [TARGET...]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${VIREO_JOBS:-$(nproc)}" "${targets[@]}"
echo "$dir"
