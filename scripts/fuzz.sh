#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset fuzz, clang 14) and runs each one on
# its seed corpus, all at once, for FUZZ_SECONDS seconds (default 60).
# New inputs go to a scratch corpus (FUZZ_WORK, default build/fuzz/work), so
# the committed seeds stay as they are; a finding is kept there as crash-*,
# leak-*, timeout-* or oom-* and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=jobs.sh
source "$root/scripts/jobs.sh"
seconds=${FUZZ_SECONDS:-60}
work=${FUZZ_WORK:-$root/build/fuzz/work}

bash "$root/scripts/setup.sh" test
cmake --preset fuzz -S "$root" >/dev/null
cmake --build "$root/build/fuzz" -j "$build_jobs"

# harness:seed corpus:dictionary:extra options
harnesses=(
  "fuzz_obj:obj:obj.dict:"
  "fuzz_mtl:mtl:mtl.dict:"
  "fuzz_ppm:ppm:ppm.dict:-malloc_limit_mb=4097 -rss_limit_mb=4097"
  "fuzz_roundtrip:roundtrip:obj.dict:"
  "fuzz_change:change:obj.dict:"
)

mkdir -p "$work"
pids=()
for entry in "${harnesses[@]}"; do
  IFS=: read -r name corpus dict extra <<<"$entry"
  mkdir -p "$work/$name/corpus" "$work/$name/findings"
  # shellcheck disable=SC2086
  "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -close_fd_mask=1 \
      -print_final_stats=1 -dict="$root/fuzz/$dict" $extra \
      -artifact_prefix="$work/$name/findings/" \
      "$work/$name/corpus" "$root/fuzz/corpus/$corpus" >"$work/$name/log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!harnesses[@]}"; do
  name=${harnesses[$i]%%:*}
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
    cov=$(grep -o 'cov: [0-9]*' "$work/$name/log" | tail -n 1)
    echo "fuzz $name: passed, ${runs:-?} inputs in ${seconds} s, ${cov:-cov: ?}"
  else
    failed=$((failed + 1))
    echo "fuzz $name: FAILED; its last lines, then the finding:"
    tail -n 60 "$work/$name/log"
    ls -l "$work/$name/findings"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
