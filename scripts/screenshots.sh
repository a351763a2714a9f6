#!/usr/bin/env bash
# Makes the README's pictures from the real viewer: the park in wire frames
# and filled, 600 by 400, in docs/. Runs on a private Xvfb server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=jobs.sh
source "$root/scripts/jobs.sh"
bash "$root/scripts/setup.sh" test
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build/default" -j "$build_jobs"
mkdir -p "$root/docs"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")

(cd "$root/assets" && exec "$root/build/default/velmora") &
pids+=($!)
window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^Velmora$' 2>/dev/null | head -n 1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "no window named Velmora appeared" >&2; exit 1; }
xdotool windowmove --sync "$window" 0 0 2>/dev/null

# Fewer colours keep the pictures small; the park has few of its own.
shoot() {
  sleep 2
  import -window "$window" -resize 600x400 -colors 32 +dither -strip "png:$root/docs/$1"
  echo "docs/$1"
}
shoot park-wire.png
xdotool key --window "$window" f 2>/dev/null
shoot park-solid.png
