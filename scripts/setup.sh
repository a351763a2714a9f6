#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Velmora.
# Installs only missing packages, so it is quick when nothing is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri libglx-mesa0
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libtinygltf-dev libfast-float-dev
  xvfb xauth
)
# Extra groups: "test" brings what the end-to-end and robustness checks use
# (clang 14 with its sanitizer and libFuzzer runtimes, clang-tidy, node and
# npm for the glTF validator and obj2gltf, and tinyobjloader, a second reader
# of what the writer writes); "valgrind" what scripts/valgrind-viewer.sh needs.
test_group=false
if [[ " $* " == *" test "* ]]; then
  test_group=true
  packages+=(xdotool x11-utils imagemagick locales python3 clang-14 libclang-rt-14-dev clang-tidy-14
                libtinyobjloader-dev)
  # By command: a node from elsewhere may bring its own npm, which Debian's
  # npm package would conflict with.
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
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

if [[ ${#missing[@]} -gt 0 ]]; then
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
fi

# The Khronos glTF validator that the tool's tests run, and obj2gltf, whose
# glTF of the same files they compare the tool's with, at the versions
# tests/gltf/package-lock.json pins, in build/node (kept out of git).
if $test_group; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  node_dir=$root/build/node
  if ! cmp -s "$root/tests/gltf/package-lock.json" "$node_dir/package-lock.json" ||
     [[ ! -f $node_dir/node_modules/gltf-validator/package.json ]] ||
     [[ ! -f $node_dir/node_modules/obj2gltf/package.json ]]; then
    echo "Installing the glTF validator and obj2gltf into build/node"
    mkdir -p "$node_dir"
    cp "$root/tests/gltf/package.json" "$root/tests/gltf/package-lock.json" "$node_dir/"
    npm ci --prefix "$node_dir" --no-audit --no-fund --loglevel=error
  fi
fi
