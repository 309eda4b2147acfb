#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer in one build folder and runs
# each for a bounded time.
#   scripts/fuzz.sh SECONDS [TARGET...]
# The targets are every add_executable named *_fuzz in fuzz/CMakeLists.txt,
# or the ones named. For a target <name>_fuzz:
#   fuzz/<name>_seeds/   seeds, copied to <build>/<name>_corpus (optional)
#   fuzz/<name>.options  further libFuzzer flags, one a line (optional)
# A crash, a sanitizer report or a time-out of any target fails the script,
# after every target has run. Without clang it says so and succeeds.
# VIREO_FUZZ_BUILD names the build folder (default build-fuzz).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Cache entries that do not depend on where the tree is checked out, so a
# fresh clone (CI) reuses what an earlier build of another clone compiled.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
usage="usage: scripts/fuzz.sh SECONDS [TARGET...]"
seconds="${1:?$usage}"
shift
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
build="${VIREO_FUZZ_BUILD:-$root/build-fuzz}"

mapfile -t known < <(sed -n 's/^[[:space:]]*add_executable([[:space:]]*\([A-Za-z0-9_]*_fuzz\)[[:space:])].*/\1/p' \
  "$root/fuzz/CMakeLists.txt")
if (($# > 0)); then targets=("$@"); else targets=("${known[@]}"); fi
((${#targets[@]} > 0)) || { echo "no fuzz targets in fuzz/CMakeLists.txt" >&2; exit 2; }
for t in "${targets[@]}"; do
  [[ " ${known[*]} " == *" $t "* ]] || { echo "unknown fuzz target: $t (known: ${known[*]})" >&2; exit 2; }
done

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "clang not found: the fuzz targets are not run (${targets[*]})"
  exit 0
fi
cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

failed=()
for t in "${targets[@]}"; do
  name="${t%_fuzz}"
  corpus="$build/${name}_corpus"
  mkdir -p "$corpus"
  # -L: a seeds folder may be a link to example files kept elsewhere.
  if [[ -d "$root/fuzz/${name}_seeds" ]]; then cp -rL "$root/fuzz/${name}_seeds/." "$corpus/"; fi
  flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1)
  if [[ -f "$root/fuzz/$name.options" ]]; then
    while read -r flag; do
      [[ -z "$flag" || "$flag" == \#* ]] || flags+=("$flag")
    done <"$root/fuzz/$name.options"
  fi
  echo "== $t for ${seconds}s"
  # Findings are written into the build folder, not the working folder.
  if ! (cd "$build" && "$build/$t" "${flags[@]}" -artifact_prefix="$build/$t-" "$corpus"); then
    failed+=("$t")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz targets passed: ${targets[*]}"
