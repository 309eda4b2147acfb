#!/usr/bin/env bash
# Installs what is needed, builds the driver library, the command-line host
# and the SDCC examples (no tests), and runs the main job: the command-line
# host debugs an example program on the simulated device through the driver
# library.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
dir="$("$root/scripts/build.sh" release vireo_silabs vireo-run examples | tail -n 1)"
"$dir/host/vireo-run" --break twice --until done --dump IDATA:result_fib:3 "$dir/examples/calls.ihx"
