#!/usr/bin/env bash
# Installs what is needed, builds the project and the SDCC examples, and runs
# the main job: the command-line host debugs an example program on the
# simulated device through the driver library.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
dir="$("$root/scripts/build.sh" release | tail -n 1)"
"$dir/host/vireo-run" --break twice --until done --dump IDATA:result_fib:3 "$dir/examples/calls.ihx"
