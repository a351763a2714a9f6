#!/usr/bin/env bash
# Builds everything and runs every test; headless under Xvfb when no display is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" test
cmake --preset test -S "$root" >/dev/null
cmake --build "$root/build/test" -j "$(nproc)"
cd "$root"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" ctest --preset test -j "$(nproc)"
fi
exec ctest --preset test -j "$(nproc)"
