#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Velmora.
# Installs only missing packages, so it is quick when nothing is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri libglx-mesa0
  libgtest-dev libgmock-dev
  xvfb xauth
)
# Extra groups: "test" brings what the end-to-end and robustness checks use
# (clang 14 with its sanitizer and libFuzzer runtimes, clang-tidy, and
# tinyobjloader, a second reader of what the writer writes);
# "valgrind" what scripts/valgrind-viewer.sh needs.
if [[ " $* " == *" test "* ]]; then
  packages+=(xdotool x11-utils imagemagick locales python3 clang-14 libclang-rt-14-dev clang-tidy-14
                libtinyobjloader-dev)
fi
if [[ " $* " == *" valgrind "* ]]; then
  packages+=(valgrind)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

command=(apt-get install -y --no-install-recommends "${missing[@]}")
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo)
else
  echo "Velmora needs these packages; install them with:" >&2
  echo "  sudo apt-get update && sudo ${command[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" "${command[@]}" -qq
