#!/bin/sh
# Runs the CPU-bound example on the simulated device (adapter_bench) and on
# ucsim, and prints both rates and their ratio.
# Usage: bench/adapter_vs_ucsim.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
bench="$build/bench/adapter_bench"
examples="$build/examples"
[ -x "$bench" ] || { echo "no $bench: build the adapter_bench target first" >&2; exit 1; }
command -v s51 >/dev/null || { echo "s51 (ucsim) not found" >&2; exit 1; }

json=$("$bench" --benchmark_filter=BM_CpuBoundToDone --benchmark_format=json 2>/dev/null)
ours=$(printf '%s\n' "$json" | sed -n 's/.*"MIPS": *\([0-9.eE+-]*\).*/\1/p' | head -n 1)
insns=$(printf '%s\n' "$json" | sed -n 's/.*"instructions": *\([0-9.eE+-]*\).*/\1/p' | head -n 1)
done_addr=$(sed -n 's/^ *C: *\([0-9A-F]\{8\}\) *_done .*$/0x\1/p' "$examples/cpubound.map" | head -n 1)

[ -n "$ours" ] && [ -n "$insns" ] || { echo "adapter_bench gave no MIPS figure" >&2; exit 1; }
[ -n "$done_addr" ] || { echo "no _done in $examples/cpubound.map" >&2; exit 1; }

script=$(mktemp)
trap 'rm -f "$script"' EXIT
printf 'file "%s"\nbreak %s\nrun\nquit\n' "$examples/cpubound.ihx" "$done_addr" > "$script"
out=$(timeout 600 s51 -t 8052 -b -C "$script" < /dev/null 2>&1)
secs=$(printf '%s\n' "$out" | sed -n 's/.*Host usage: *\([0-9.eE+-]*\) sec.*/\1/p' | head -n 1)
stop=$(printf '%s\n' "$out" | sed -n 's/^Stop at \(0x[0-9a-fA-F]*\):.*/\1/p' | head -n 1)

[ -n "$secs" ] || { echo "ucsim gave no host time" >&2; exit 1; }
# The same work on both sides: ucsim must have run to done as well.
[ -n "$stop" ] && [ $((stop)) -eq $((done_addr)) ] || { echo "ucsim stopped at '${stop}', not at done ($done_addr)" >&2; exit 1; }
awk -v ours="$ours" -v insns="$insns" -v secs="$secs" 'BEGIN {
  ucsim = insns / secs / 1e6
  printf "instructions to done: %.0f\n", insns
  printf "simulated device: %8.1f MIPS\n", ours
  printf "ucsim (s51):      %8.1f MIPS\n", ucsim
  printf "ratio:            %8.1f x\n", ours / ucsim
}'
