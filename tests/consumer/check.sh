#!/usr/bin/env bash
# Installs a build into a scratch prefix, checks what landed there, starts the
# installed viewer, and builds a small C program against the installed model
# library twice, through its CMake package and through pkg-config; both
# builds must read, fit and write a model.
# Usage: check.sh BUILD_DIR WORK_DIR LIBDIR INCLUDEDIR BINDIR DATADIR
set -euo pipefail
build=$1 work=$2 libdir=$3 includedir=$4 bindir=$5 datadir=$6
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in "$bindir/velmora" "$bindir/velmora-obj" "$datadir/velmora/dolphins.obj" "$datadir/velmora/dolphins.mtl" \
            "$libdir/libvelmora-glm.a" "$includedir/velmora-glm/glm/glm.h" "$libdir/cmake/velmora-glm/velmora-glm-config.cmake" \
            "$libdir/pkgconfig/velmora-glm.pc"; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done
[[ -x $prefix/$bindir/velmora ]] || { echo "the viewer is not executable" >&2; exit 1; }

# The installed viewer starts beside its installed model and runs until it
# is stopped, on a private X server.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
status=0
(cd "$prefix/$datadir/velmora" && DISPLAY=:$(head -n 1 "$work/display") timeout 3 "$prefix/$bindir/velmora") \
  >"$work/viewer.out" 2>&1 || status=$?
[[ $status -eq 124 ]] || { echo "the installed viewer ended with $status: $(cat "$work/viewer.out")" >&2; exit 1; }

printf 'v -1 -1 0\nv 3 -1 0\nv 3 3 0\nv -1 3 0\ng square\nf 1 2 3 4\n' >"$work/square.obj"
expected="4 vertices, 2 triangles, 2 groups; scaled by 0.5, vertex 1 at (-1, -1, 0)"

# Runs one build of the consumer and checks what it prints and writes.
check_consumer() {
  local program=$1 actual
  rm -f "$work/fitted.obj"
  actual=$("$program" "$work/square.obj" "$work/fitted.obj")
  [[ $actual == "$expected" ]] || { echo "$program printed: $actual" >&2; exit 1; }
  grep -qx 'v 1.000000 1.000000 0.000000' "$work/fitted.obj" &&
    grep -qx 'vn 0.000000 0.000000 1.000000' "$work/fitted.obj" &&
    grep -qx 'f 1//1 2//2 3//3' "$work/fitted.obj" ||
    { echo "$program wrote:" >&2; cat "$work/fitted.obj" >&2; exit 1; }
}

cmake -S "$here" -B "$work/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/with-cmake"
check_consumer "$work/with-cmake/consumer"

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046 # pkg-config prints separate words on purpose
cc -std=c99 -Wall -Wextra -Werror "$here/consumer.c" -o "$work/with-pkg-config" \
   $(pkg-config --cflags --libs velmora-glm)
check_consumer "$work/with-pkg-config"

# The consumer is the README's example, byte for byte.
diff <(sed -n '/^\/\* Reads an OBJ model/,/^}$/p' "$here/../../README.md") "$here/consumer.c" >/dev/null ||
  { echo "consumer.c is not the README's example" >&2; exit 1; }

# On an empty file the example reads no vertex 1 it does not have: built with
# AddressSanitizer, which stops at a read past the vertex array.
: >"$work/empty.obj"
# shellcheck disable=SC2046 # as above
cc -std=c99 -g -fsanitize=address "$here/consumer.c" -o "$work/with-asan" $(pkg-config --cflags --libs velmora-glm)
actual=$(ASAN_OPTIONS=detect_leaks=0 "$work/with-asan" "$work/empty.obj" "$work/empty-out.obj")
[[ $actual == "0 vertices, 0 triangles, 1 groups; scaled by 1" ]] ||
  { echo "on an empty model the example printed: $actual" >&2; exit 1; }
echo "installed tree, installed viewer and the consumer builds work"
