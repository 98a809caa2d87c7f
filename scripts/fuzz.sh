#!/usr/bin/env bash
# Runs every libFuzzer harness (or the ones named) for FUZZ_SECONDS each, one after another, and
# prints each one's executions per second. The working corpus grows in BUILD/corpus/NAME (seeded
# from fuzz/corpus/NAME, which stays small and hand-picked); crashes land in BUILD/crashes/NAME/.
# Exit status 1 when any harness found something.
#   scripts/fuzz.sh BUILD_DIR [NAME...]
set -uo pipefail
build=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$root"/fuzz/*.cpp; do
    n=$(basename "$f" .cpp)
    [ "$n" = FuzzSupport ] || names+=("$n")
  done
fi
# Harnesses that write files do it in memory where the machine allows.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

found=0
summary=""
for n in "${names[@]}"; do
  bin="$build/fuzz_$n"
  if [ ! -x "$bin" ]; then echo "fuzz: no harness $bin" >&2; found=1; continue; fi
  mkdir -p "$build/corpus/$n" "$build/crashes/$n" "$build/logs"
  log="$build/logs/$n.log"
  seeds=()
  [ -d "$root/fuzz/corpus/$n" ] && seeds+=("$root/fuzz/corpus/$n")
  echo "fuzz: $n for ${seconds}s (log $log)"
  started=$(date +%s)
  # No single block the engine needs passes 512 MB (the largest image is 256 MB): a larger one is a
  # finding even when it would fit, and 2 GB of RSS is a leak. The timeout is wall-clock time, so on
  # a busy machine (fuzzers run at the lowest priority) it is generous: FUZZ_TIMEOUT seconds.
  "$bin" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-25}" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$n/" "$build/corpus/$n" "${seeds[@]}" >"$log" 2>&1
  status=$?
  took=$(( $(date +%s) - started ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  verdict="ok"
  if [ $status -ne 0 ]; then
    verdict="FOUND (see $build/crashes/$n/ and $log)"
    found=1
  fi
  summary+=$(printf '%-16s %8s exec/s %10s runs %6ss  %s' "$n" "${rate:-?}" "${runs:-?}" "$took" "$verdict")$'\n'
done
echo
printf '%s' "$summary"
exit $found
