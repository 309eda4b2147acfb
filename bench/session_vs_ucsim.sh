#!/bin/sh
# What a debug session pays, against ucsim on the same program (the stops
# example): 1000 breakpoint stops and 10,000 single steps, each through
# vireo-run and through s51 driven by a command file. Every measurement is
# a whole process, run several times; the median and the spread are printed,
# then the ratio of the medians. Then, where the benchmarks are built, the
# host time of one step through the driver and the raw simulation speed
# against ucsim.
# The start is also measured on the program padded to 40,000 debug records
# (bench/pad_cdb.py).
# Usage: bench/session_vs_ucsim.sh [BUILD_DIR] [RUNS]   (defaults: build, 5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
runs=${2:-5}
vireo="$build/host/vireo-run"
examples="$build/examples"
source="$root/examples/src/stops.c"
stops=1000
steps=10000
[ -x "$vireo" ] || { echo "no $vireo: build the vireo-run target first" >&2; exit 1; }
[ -f "$examples/stops.ihx" ] || { echo "no $examples/stops.ihx: build the examples first" >&2; exit 1; }
command -v s51 >/dev/null || { echo "s51 (ucsim) not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A private copy: the download writes HEX files beside the program.
cp "$examples/stops.ihx" "$examples/stops.cdb" "$work/"
program="$work/stops.ihx"
line=$(grep -n 'the breakpoint' "$source" | head -n 1 | cut -d: -f1)
[ -n "$line" ] || { echo "no breakpoint line in $source" >&2; exit 1; }

now() { date +%s.%N; }

# Seconds of one command, its standard output in $work/out.
timed() {
  t0=$(now)
  "$@" > "$work/out" 2> "$work/err" < /dev/null || { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

# Median, minimum and maximum of the numbers on standard input.
summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.4f %.4f %.4f\n", m, v[1], v[NR] }'
}

# The same breakpoint for both: where vireo-run stops on the source line.
"$vireo" --break "stops.c:$line" --max-stops 1 --timeout 60 "$program" > "$work/first" 2> /dev/null < /dev/null
address=$(sed -n 's/^stop 1 at CODE:\(0x[0-9A-Fa-f]*\) .*(breakpoint)$/\1/p' "$work/first")
[ -n "$address" ] || { echo "vireo-run did not stop at stops.c:$line" >&2; cat "$work/first" >&2; exit 1; }

{
  printf 'file "%s"\nbreak %s\n' "$program" "$address"
  i=0; while [ $i -lt $stops ]; do echo run; i=$((i + 1)); done
  echo quit
} > "$work/ucsim_stops.cmd"
{
  printf 'file "%s"\n' "$program"
  i=0; while [ $i -lt $steps ]; do echo step; i=$((i + 1)); done
  echo quit
} > "$work/ucsim_steps.cmd"

# vireo-run's stop lines with this reason, all of them the expected count.
check_vireo() {
  n=$(grep -c "^stop .*($1)\$" "$work/out" || true)
  [ "$n" -eq "$2" ] || { echo "vireo-run made $n ($1) stops, not $2" >&2; exit 1; }
}
check_ucsim() {
  n=$(grep -c "$1" "$work/out" || true)
  [ "$n" -eq "$2" ] || { echo "ucsim made $n stops matching '$1', not $2" >&2; exit 1; }
}
ucsim_at=$(printf '0x%06x' $((address)))

: > "$work/v_stops"; : > "$work/u_stops"; : > "$work/v_steps"; : > "$work/u_steps"
has_step=$("$vireo" --help 2>&1 | grep -c -- '--step' || true)
r=0
while [ $r -lt "$runs" ]; do
  timed "$vireo" --break "stops.c:$line" --max-stops $stops --timeout 600 "$program" >> "$work/v_stops"
  check_vireo breakpoint $stops
  timed s51 -t 8052 -b -C "$work/ucsim_stops.cmd" >> "$work/u_stops"
  check_ucsim "^Stop at $ucsim_at: .*Breakpoint" $stops
  if [ "$has_step" -gt 0 ]; then
    timed "$vireo" --step $steps --max-stops $steps --timeout 600 "$program" >> "$work/v_steps"
    check_vireo step $steps
    timed s51 -t 8052 -b -C "$work/ucsim_steps.cmd" >> "$work/u_steps"
    check_ucsim "^Stop at .*stepped" $steps
  fi
  r=$((r + 1))
done

report() {
  set -- "$1" $(summary < "$2") $(summary < "$3")
  awk -v what="$1" -v vm="$2" -v vlo="$3" -v vhi="$4" -v um="$5" -v ulo="$6" -v uhi="$7" 'BEGIN {
    printf "%s:\n", what
    printf "  vireo-run   median %8.4f s  (%.4f .. %.4f)\n", vm, vlo, vhi
    printf "  ucsim (s51) median %8.4f s  (%.4f .. %.4f)\n", um, ulo, uhi
    printf "  vireo-run / ucsim: %.2f\n", vm / um
  }'
}

echo "program: examples/src/stops.c, breakpoint stops.c:$line at $address; $runs runs each, whole processes"
report "$stops breakpoint stops" "$work/v_stops" "$work/u_stops"
if [ "$has_step" -gt 0 ]; then
  report "$steps steps" "$work/v_steps" "$work/u_steps"
else
  echo "steps: not measured (vireo-run has no --step)"
fi

# Start to the first stop, against ucsim loading the same program; then the
# same program carrying the debug records of a large one (40,000 records).
printf 'file "%s"\nquit\n' "$program" > "$work/ucsim_load.cmd"
mkdir "$work/big"
cp "$program" "$work/big/"
python3 "$root/bench/pad_cdb.py" "$examples/stops.cdb" "$work/big/stops.cdb" 40000
: > "$work/v_first"; : > "$work/u_load"; : > "$work/b_first"; : > "$work/b_stops"
r=0
while [ $r -lt "$runs" ]; do
  timed "$vireo" --break "stops.c:$line" --max-stops 1 --timeout 60 "$program" >> "$work/v_first"
  check_vireo breakpoint 1
  timed s51 -t 8052 -b -C "$work/ucsim_load.cmd" >> "$work/u_load"
  timed "$vireo" --break "stops.c:$line" --max-stops 1 --timeout 60 "$work/big/stops.ihx" >> "$work/b_first"
  check_vireo breakpoint 1
  timed "$vireo" --break "stops.c:$line" --max-stops $stops --timeout 600 "$work/big/stops.ihx" >> "$work/b_stops"
  check_vireo breakpoint $stops
  r=$((r + 1))
done
report "start to the first stop (ucsim: loading the program)" "$work/v_first" "$work/u_load"
records=$(wc -l < "$work/big/stops.cdb")
set -- $(summary < "$work/b_first") $(summary < "$work/v_first") $(summary < "$work/b_stops") $(summary < "$work/v_stops")
awk -v bf="$1" -v sf="$4" -v bs="$7" -v ss="${10}" -v n="$records" -v stops="$stops" 'BEGIN {
  printf "the same program with %d debug records:\n", n
  printf "  start to the first stop median %8.4f s  (small program %.4f s)\n", bf, sf
  printf "  %d breakpoint stops   median %8.4f s  (small program %.4f s)\n", stops, bs, ss
}'

memory_bench="$build/bench/driver_memory_bench"
if [ -x "$memory_bench" ]; then
  "$memory_bench" --benchmark_filter=BM_StepThroughDriver --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true > "$work/step.txt" 2> /dev/null
  # The median's wall time: "BM_StepThroughDriver_median  652 ns  641 ns  3".
  sed -n 's/^BM_StepThroughDriver_median  *\([0-9.]*\) \([nu]s\) .*/\1 \2/p' "$work/step.txt" |
    awk '{ printf "one step through the driver: median %.0f ns of host time\n", $2 == "us" ? $1 * 1000 : $1 }'
fi
if [ -x "$build/bench/adapter_bench" ]; then
  "$root/bench/adapter_vs_ucsim.sh" "$build" | sed -n 's/^ratio: */raw simulation speed against ucsim: /p'
fi
