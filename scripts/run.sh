#!/usr/bin/env bash
# Builds the viewer and starts it beside its dolphin model.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build/default" -j "$(nproc)"
cd "$root/assets"
exec "$root/build/default/velmora"
