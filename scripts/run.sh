#!/usr/bin/env bash
# Builds the viewer and starts it beside its dolphin model.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=jobs.sh
source "$root/scripts/jobs.sh"
bash "$root/scripts/setup.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build/default" -j "$build_jobs"
cd "$root/assets"
exec "$root/build/default/velmora"
