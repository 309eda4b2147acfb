#!/usr/bin/env bash
# Builds the project and runs the whole test suite on all cores.
#   scripts/test.sh [release|asan|tsan]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
flavour="${1:-release}"
# Under ThreadSanitizer only the threaded code is worth the slowdown: the
# tests named here, from the binaries tests/CMakeLists.txt lists as threaded.
tsan_filter='GeThread|GeLocks|Adapter|Device|Sim|AccessLock|GuiHandover|Events\.|DriverBase|GuardedEntries|SessionMessages|ManagerTest|StopTest|StopMatchesAndChangesFromTwoThreads|DuringARun|SilabsTarget|TraceThreads|Sampling|CallStackLog|TraceProf|ListWindow|TraceWindow|TraceFind|TraceModel|OlderTrace|TraceProvider|TraceCoverageHandover|TraceQueues|TraceLookups|CoverageVsUcsim|KernelHistory'
targets=()
[[ "$flavour" == tsan ]] && targets=(threaded_tests)
dir="$("$root/scripts/build.sh" "$flavour" "${targets[@]}" | tail -n 1)"
# The folders must stay layers: no include, link or symbol cycle.
python3 "$root/scripts/check-layers.py" "$dir"
args=(--test-dir "$dir" -j "$(nproc)" --output-on-failure)
[[ "$flavour" == tsan ]] && args+=(-R "$tsan_filter")
ctest "${args[@]}"

if [[ "$flavour" == release ]]; then
  # Every binary with a test the filter selects must be in the threaded list,
  # or the ThreadSanitizer build would not make it and its tests would not run.
  mapfile -t listed <"$dir/threaded_tests.txt"
  missing=()
  while read -r exe; do
    [[ " ${listed[*]} " == *" $exe "* ]] || missing+=("$exe")
  done < <(ctest --test-dir "$dir" -N -V -R "$tsan_filter" |
    sed -n 's#^.*Test command: \([^ ]*\).*$#\1#p' | xargs -r -n1 basename | sort -u)
  if ((${#missing[@]})); then
    echo "threaded tests in binaries missing from VIREO_THREADED_TESTS (tests/CMakeLists.txt): ${missing[*]}" >&2
    exit 1
  fi
fi
