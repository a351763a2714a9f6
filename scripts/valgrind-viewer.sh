#!/usr/bin/env bash
# Runs the viewer under valgrind's memcheck (headless when no display is set)
# twice, for SHORT_FRAMES (default 100) and FRAMES (default 300) frames, each
# ended cleanly by the preloaded frame limiter, and fails when
#   - memcheck reports an invalid read or write, a use of uninitialised memory
#     or a definite leak whose stack passes through the project's own sources, or
#   - the longer run ends holding more heap than the shorter one (memory that
#     grows from frame to frame).
# Errors that lie wholly inside the system's libraries (the dynamic loader,
# Mesa, GLX) are listed but do not fail the run. Slow: about a second a frame.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=jobs.sh
source "$root/scripts/jobs.sh"
short=${SHORT_FRAMES:-100}
long=${FRAMES:-300}
logs=${VALGRIND_LOGS:-$root/build/valgrind}

bash "$root/scripts/setup.sh" test valgrind
cmake --preset test -S "$root" >/dev/null
cmake --build "$root/build/test" -j "$build_jobs" --target velmora velmora_frame_limit
mkdir -p "$logs"

run() { # frames log
  # The viewer reads its dolphin model from the working directory.
  (cd "$root/assets" 2>/dev/null || cd "$root"; 
   LD_PRELOAD="$root/build/test/tests/libvelmora_frame_limit.so" VELMORA_FRAMES=$1 \
   xvfb-run -a -s "-screen 0 1600x1200x24" \
     valgrind --leak-check=full --num-callers=30 --log-file="$2" "$root/build/test/velmora")
}
run "$short" "$logs/short.log" &
shortPid=$!
run "$long" "$logs/long.log"
wait "$shortPid"

# The project's own source files, as memcheck names them in its stacks.
sources=$(cd "$root" && ls park/*.cpp viewer/*.cpp scene/*.cpp glm/*.cpp | xargs -n1 basename | paste -sd'|')
status=0
for log in "$logs/short.log" "$logs/long.log"; do
  echo "== $(basename "$log"): $(grep -m1 'ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== //')"
  # One memcheck report per paragraph; keep those whose fault lies in our
  # code: the faulting frame, or for a leak the allocator's caller, is one of
  # our sources (a system library merely called from start-up is not).
  ours=$(awk -v RS='==[0-9]+== \n' -v pat="\\((${sources}):[0-9]+\\)" '
    /Invalid (read|write)|uninitialised|Conditional jump|definitely lost/ {
      n = split($0, lines, "\n"); seen = 0; hit = 0
      for (i = 1; i <= n && seen < 2; i++)
        if (lines[i] ~ /(at|by) 0x/) { seen++; if (lines[i] ~ pat) hit = 1 }
      if (hit) print
    }' "$log")
  if [[ -n $ours ]]; then
    echo "memcheck errors in the project's code:"
    echo "$ours"
    status=1
  fi
done

held() { sed -n 's/.*in use at exit: \([0-9,]*\) bytes.*/\1/p' "$1" | tr -d ,; }
before=$(held "$logs/short.log")
after=$(held "$logs/long.log")
echo "heap in use at exit: ${before} bytes after ${short} frames, ${after} bytes after ${long} frames"
if (( after > before + 4096 )); then
  echo "memory grows from frame to frame"
  status=1
fi
exit $status
