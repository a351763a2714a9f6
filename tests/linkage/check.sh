#!/usr/bin/env bash
# Checks what the model library's parts and the command-line tool link, and
# what a shared part exports:
# - the tool links no GL library, nor does the core;
# - a shared part carries the SONAME of the major version and exports the
#   functions the headers declare for it and nothing else: drawing those of
#   glm.h's Drawing section, the core the rest of glm.h and what internal.h
#   declares;
# - the drawing part links GL and the core;
# - a static core refers to no GL function and defines no C name outside glm*.
# Every fault found is printed; the status is 1 when there was one.
# Usage: check.sh NM READELF GLM_DIR MAJOR TOOL CORE [DRAWING]
set -uo pipefail
nm=$1 readelf=$2 glm=$3 major=$4 tool=$5 core=$6 drawing=${7:-}
faults=0
fault() {
  echo "$*"
  faults=$((faults + 1))
}
gl_library='lib(GL|OpenGL|GLX|GLdispatch|EGL)\.so'

# SECTION NAME for each function a header declares, one a line; SECTION is
# the first word of the "/* ---- Title" comment above it, or "-".
declarations() {
  awk 'BEGIN { section = "-" } /^\/\* ---- / { section = $3 } /^[A-Za-z]/ { print section "\t" $0 }' "$1" |
    sed -n 's/^\([^\t]*\)\t[^(]*[ *]\(glm[A-Za-z0-9_]*\)(.*/\1 \2/p'
}
drawing_names=$(declarations "$glm/glm.h" | awk '$1 == "Drawing" { print $2 }' | sort -u)
core_names=$( (declarations "$glm/glm.h" | awk '$1 != "Drawing" { print $2 }'
               declarations "$glm/internal.h" | awk '{ print $2 }') | sort -u)
[[ -n $drawing_names && -n $core_names ]] || fault "found no drawing or no core functions declared in $glm"

needed() { "$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

gl_in_tool=$(ldd "$tool" | grep -E "$gl_library" | awk '{ print $1 }' | tr '\n' ' ')
[[ -z $gl_in_tool ]] || fault "velmora-obj links a GL library: $gl_in_tool"

# A shared part: LIBRARY SONAME EXPECTED-NAMES.
checkShared() {
  local library=$1 soname=$2 expected=$3 name actual exported
  name=$(basename "$library")
  actual=$("$readelf" -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $actual == "$soname" ]] || fault "$name: SONAME is '$actual', not '$soname'"
  exported=$("$nm" -D --defined-only "$library" | awk '{ sub(/@.*/, "", $NF); print $NF }' | sort -u)
  local outside missing undeclared
  outside=$(grep -v '^glm' <<<"$exported" | tr '\n' ' ')
  missing=$(comm -13 <(grep '^glm' <<<"$exported") <(echo "$expected") | tr '\n' ' ')
  undeclared=$(comm -23 <(grep '^glm' <<<"$exported") <(echo "$expected") | tr '\n' ' ')
  [[ -z $outside ]] || fault "$name exports names outside glm*: ${outside% }"
  [[ -z $missing ]] || fault "$name does not export: ${missing% }"
  [[ -z $undeclared ]] || fault "$name exports what no header declares: ${undeclared% }"
}

case $core in
  *.a)
    gl_calls=$("$nm" --undefined-only "$core" | awk '$NF ~ /^gl[A-Z]/ { print $NF }' | sort -u | tr '\n' ' ')
    [[ -z $gl_calls ]] || fault "the core refers to GL: $gl_calls"
    c_names=$("$nm" --defined-only --extern-only "$core" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' |
              grep -v -e '^glm' -e '^_' | sort -u | tr '\n' ' ')
    [[ -z $c_names ]] || fault "the core defines C names outside glm*: $c_names"
    if [[ -n $drawing ]]; then
      # The same look must see drawing's GL calls, or it sees nothing.
      "$nm" --undefined-only "$drawing" | grep -q ' glBegin$' || fault "drawing refers to no glBegin: the look is blind"
    fi
    ;;
  *)
    checkShared "$core" "libvelmora-glm.so.$major" "$core_names"
    gl_in_core=$(needed "$core" | grep -E "$gl_library" | tr '\n' ' ')
    [[ -z $gl_in_core ]] || fault "$(basename "$core") links a GL library: $gl_in_core"
    if [[ -n $drawing ]]; then
      checkShared "$drawing" "libvelmora-glm-gl.so.$major" "$drawing_names"
      needed "$drawing" | grep -qE "$gl_library" || fault "$(basename "$drawing") links no GL library"
      needed "$drawing" | grep -qx "libvelmora-glm.so.$major" || fault "$(basename "$drawing") does not link libvelmora-glm.so.$major"
    fi
    ;;
esac

if ((faults > 0)); then
  echo "$faults fault(s)"
  exit 1
fi
echo "linkage as it should be: $(basename "$tool"), $(basename "$core")${drawing:+, $(basename "$drawing")}"
