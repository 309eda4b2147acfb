#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: a host loads the
# driver library and shows what it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
dir="$("$root/scripts/build.sh" release | tail -n 1)"
"$dir/host/vireo-run" --driver-info
