#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks the model library there:
# what landed (and that the private header did not), that the installed tool
# runs and links no GL library, and small C programs of someone else's built
# against the installed library through its CMake packages and through
# pkg-config: a reader, built where no GL is to be found, that links no GL
# library and reads, fits and writes a model; and, when the drawing part was
# built (DRAWING 1), one that draws a model through velmora-glm-gl on the
# display it is given.
# Usage: library.sh BUILD_DIR WORK_DIR LIBDIR INCLUDEDIR BINDIR DRAWING
set -euo pipefail
build=$1 work=$2 libdir=$3 includedir=$4 bindir=$5 drawing=$6
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
lib=$prefix/$libdir

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >/dev/null

parts=(velmora-glm)
[[ $drawing == 1 ]] && parts+=(velmora-glm-gl)
shared=$(sed -n 's/^BUILD_SHARED_LIBS:[A-Z]*=//p' "$build/CMakeCache.txt")
major=$(sed -n 's/^CMAKE_PROJECT_VERSION_MAJOR:STATIC=//p' "$build/CMakeCache.txt")
files=("$bindir/velmora-obj" "$includedir/velmora-glm/glm/glm.h")
for part in "${parts[@]}"; do
  files+=("$libdir/cmake/$part/$part-config.cmake" "$libdir/pkgconfig/$part.pc")
  if [[ ${shared^^} =~ ^(ON|1|YES|TRUE|Y)$ ]]; then
    files+=("$libdir/lib$part.so" "$libdir/lib$part.so.$major")
  else
    files+=("$libdir/lib$part.a")
  fi
done
for file in "${files[@]}"; do
  [[ -e $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done
[[ ! -e $prefix/$includedir/velmora-glm/glm/internal.h ]] || { echo "the private header is installed" >&2; exit 1; }

# Fails when PROGRAM links a GL library. (A linker that drops unused
# libraries hides a GL library asked for in vain: askedNoGl sees those.)
linksNoGl() {
  local gl
  gl=$(ldd "$1" | grep -E 'lib(GL|OpenGL|GLX|GLdispatch|EGL)\.so' || true)
  [[ -z $gl ]] || { echo "$1 links a GL library:" >&2; echo "$gl" >&2; exit 1; }
}
# Fails when the link command in FILE asks for a GL library.
askedNoGl() {
  ! grep -qE -e '-l(GL|OpenGL|GLX|EGL)\b' -e 'lib(GL|OpenGL|GLX|EGL)\.so' "$1" ||
    { echo "a reader's link asks for GL: $(grep -oE -e '-l(GL|OpenGL|GLX|EGL)\b' -e '[^ ]*lib(GL|OpenGL|GLX|EGL)\.so[^ ]*' "$1" | tr '\n' ' ')" >&2; exit 1; }
}

printf 'v -1 -1 0\nv 3 -1 0\nv 3 3 0\nv -1 3 0\ng square\nf 1 2 3 4\n' >"$work/square.obj"
expected="4 vertices, 2 triangles, 2 groups; scaled by 0.5, vertex 1 at (-1, -1, 0)"

# The installed tool runs from its place, whatever the prefix.
"$prefix/$bindir/velmora-obj" info "$work/square.obj" >"$work/info.out" ||
  { echo "the installed velmora-obj failed: $(cat "$work/info.out")" >&2; exit 1; }
linksNoGl "$prefix/$bindir/velmora-obj"

# Runs one build of the reader and checks what it prints and writes.
checkReader() {
  local program=$1 actual
  linksNoGl "$program"
  rm -f "$work/fitted.obj"
  actual=$("$program" "$work/square.obj" "$work/fitted.obj")
  [[ $actual == "$expected" ]] || { echo "$program printed: $actual" >&2; exit 1; }
  grep -qx 'v 1.000000 1.000000 0.000000' "$work/fitted.obj" &&
    grep -qx 'vn 0.000000 0.000000 1.000000' "$work/fitted.obj" &&
    grep -qx 'f 1//1 2//2 3//3' "$work/fitted.obj" ||
    { echo "$program wrote:" >&2; cat "$work/fitted.obj" >&2; exit 1; }
}

# As on a machine without GL: CMake finds no OpenGL, and pkg-config knows
# nothing but the installed library. Programs built with pkg-config find a
# shared library in the scratch prefix through their run path.
cmake -S "$here" -B "$work/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON --no-warn-unused-cli
cmake --build "$work/with-cmake"
askedNoGl "$work/with-cmake/build.ninja"
checkReader "$work/with-cmake/consumer"
PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --cflags --libs velmora-glm >"$work/reader.flags"
askedNoGl "$work/reader.flags"
# shellcheck disable=SC2046 # pkg-config prints separate words on purpose
cc -std=c99 -Wall -Wextra -Werror "$here/consumer.c" -o "$work/with-pkg-config" $(cat "$work/reader.flags") \
   -Wl,-rpath,"$lib"
checkReader "$work/with-pkg-config"
summary="the installed library and tool; the reader, without GL, through CMake and pkg-config"

# The consumer is the README's example, byte for byte.
diff <(sed -n '/^\/\* Reads an OBJ model/,/^}$/p' "$here/../../README.md") "$here/consumer.c" >/dev/null ||
  { echo "consumer.c is not the README's example" >&2; exit 1; }

# On an empty file the example reads no vertex 1 it does not have: built with
# AddressSanitizer, which stops at a read past the vertex array.
: >"$work/empty.obj"
# shellcheck disable=SC2046 # pkg-config prints separate words on purpose
cc -std=c99 -g -fsanitize=address "$here/consumer.c" -o "$work/with-asan" $(cat "$work/reader.flags") -Wl,-rpath,"$lib"
actual=$(ASAN_OPTIONS=detect_leaks=0 "$work/with-asan" "$work/empty.obj" "$work/empty-out.obj")
[[ $actual == "0 vertices, 0 triangles, 1 groups; scaled by 1" ]] ||
  { echo "on an empty model the example printed: $actual" >&2; exit 1; }

if [[ $drawing == 1 ]]; then
  [[ -n ${DISPLAY:-} ]] || { echo "the drawing program needs a display: run under Xvfb" >&2; exit 1; }
  # Runs one build of the drawing program on the square.
  checkDrawing() {
    local actual
    actual=$("$1" "$work/square.obj")
    [[ $actual == "2 triangles: 6 lines and 0 polygons as wire frames; list made, 0 lines and 2 polygons from it" ]] ||
      { echo "$1 printed: $actual" >&2; exit 1; }
  }
  cmake -S "$here" -B "$work/drawing-with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DDRAWING=ON
  cmake --build "$work/drawing-with-cmake"
  checkDrawing "$work/drawing-with-cmake/drawing"
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror "$here/drawing.c" -o "$work/drawing-with-pkg-config" \
     $(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs velmora-glm-gl glut) -Wl,-rpath,"$lib"
  checkDrawing "$work/drawing-with-pkg-config"
  summary+="; the drawing program through CMake and pkg-config"
fi
echo "$summary work"
