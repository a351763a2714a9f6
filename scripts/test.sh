#!/usr/bin/env bash
# Builds everything and runs every test (headless under Xvfb when no display
# is set): the test build with clang-tidy on the library; the library alone,
# its general code in place of the fast paths and built as shared libraries,
# with the tool and their tests; the same without SSE2 alone, digits still
# read a word at a time, as a machine without SSE2 builds it (the library and
# tool labels); the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer; then each fuzz harness for about a minute on its
# seed corpus (scripts/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=jobs.sh
source "$root/scripts/jobs.sh"
bash "$root/scripts/setup.sh" test
cd "$root"

headless() {
  if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1600x1200x24" "$@"
  else
    "$@"
  fi
}

echo "== test build"
cmake --preset test -S "$root" >/dev/null
cmake --build "$root/build/test" -j "$build_jobs"
headless ctest --preset test -j "$build_jobs"

echo "== the library alone: general code paths, shared libraries"
cmake --preset portable-shared -S "$root" >/dev/null
cmake --build "$root/build/portable-shared" -j "$build_jobs"
headless ctest --preset portable-shared -j "$build_jobs"

echo "== the library alone without SSE2, digits a word at a time"
cmake --preset no-sse2 -S "$root" >/dev/null
cmake --build "$root/build/no-sse2" -j "$build_jobs"
ctest --preset no-sse2 -j "$build_jobs"

echo "== sanitizer build (ASan + UBSan)"
cmake --preset sanitize -S "$root" >/dev/null
cmake --build "$root/build/sanitize" -j "$build_jobs"
UBSAN_OPTIONS=print_stacktrace=1 headless ctest --preset sanitize -j "$build_jobs"

echo "== fuzz harnesses"
bash "$root/scripts/fuzz.sh"
