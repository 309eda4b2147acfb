#!/usr/bin/env bash
# Builds the project and runs the whole test suite on all cores.
#   scripts/test.sh [release|asan|tsan]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
flavour="${1:-release}"
dir="$("$root/scripts/build.sh" "$flavour" | tail -n 1)"
# The folders must stay layers: no include, link or symbol cycle.
python3 "$root/scripts/check-layers.py" "$dir"
args=(--test-dir "$dir" -j "$(nproc)" --output-on-failure)
# Under ThreadSanitizer only the threaded code is worth the slowdown.
[[ "$flavour" == tsan ]] && args+=(-R 'GeThread|GeLocks|Adapter|Device|Sim|AccessLock|GuiHandover|Events\.|DriverBase|GuardedEntries|SessionMessages|ManagerTest|StopTest|StopMatchesAndChangesFromTwoThreads|SilabsTarget|TraceThreads|Sampling|CallStackLog|TraceProf|ListWindow|TraceWindow|TraceFind|KernelHistory')
ctest "${args[@]}"
