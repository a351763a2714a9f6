#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks the model library there
# (library.sh: the installed tool, and C programs of someone else's built
# against the library), then checks what else landed and starts the
# installed viewer away from its model.
# Usage: check.sh BUILD_DIR WORK_DIR LIBDIR INCLUDEDIR BINDIR DATADIR
set -euo pipefail
build=$1 work=$2 libdir=$3 includedir=$4 bindir=$5 datadir=$6
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

bash "$here/library.sh" "$build" "$work" "$libdir" "$includedir" "$bindir" 1

for file in "$bindir/velmora" "$datadir/velmora/dolphins.obj" "$datadir/velmora/dolphins.mtl"; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done
[[ -x $prefix/$bindir/velmora ]] || { echo "the viewer is not executable" >&2; exit 1; }

# The installed viewer, started in an empty directory, reads the model of its
# installation and runs until it is stopped, on a private X server.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
status=0
mkdir "$work/empty"
(cd "$work/empty" && DISPLAY=:$(head -n 1 "$work/display") timeout 3 "$prefix/$bindir/velmora") \
  >"$work/viewer.out" 2>&1 || status=$?
[[ $status -eq 124 ]] || { echo "the installed viewer ended with $status: $(cat "$work/viewer.out")" >&2; exit 1; }

echo "installed tree, installed viewer and the library's programs work"
