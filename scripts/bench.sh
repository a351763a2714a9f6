#!/usr/bin/env bash
# Benchmarks the model library and the viewer beside other OBJ libraries and
# prints one table. Installs the peers from Debian's packages, builds the
# optimised benchmark build, generates the inputs (once, into bench/data),
# runs every benchmark RUNS times (default 5) and reports medians.
#
#   bash scripts/bench.sh            # everything
#   RUNS=3 bash scripts/bench.sh     # fewer repetitions
#   bash scripts/bench.sh first-run  # only the first runs, as a user's
#
# First runs: each reading and converting program in a process of its own,
# timed whole, with nothing warmed but the input in the page cache, in
# rounds (PAIRS of them, default 11) whose order turns about each round, so
# that every two programs compared ran side by side; BENCH_COMPARE names
# another build's bench_read to set beside this one (glm-compared).
#
# Under Xvfb when no display is set. The table also goes to
# bench/data/results.md (bench/data/first-run.md for first runs alone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=jobs.sh
source "$root/scripts/jobs.sh"
runs=${RUNS:-5}
mode=${1:-all}
if [[ $mode != all && $mode != first-run ]]; then
  echo "usage: bash scripts/bench.sh [first-run]" >&2
  exit 2
fi
data=$root/bench/data
build=$root/build/bench

# ---- Peers and tools ---------------------------------------------------------
if [[ -z ${VELMORA_BENCH_READY:-} ]]; then
  bash "$root/scripts/setup.sh"
  peers=(libtinyobjloader-dev libassimp-dev assimp-utils libmeshoptimizer-dev libbenchmark-dev linux-perf)
  missing=()
  for package in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y --no-install-recommends -qq "${missing[@]}"
  fi
  export VELMORA_BENCH_READY=1
  if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" "$@"
  fi
fi

# fast_obj, a single-header reader, is no Debian binary package; Debian's
# source package of meshoptimizer carries it. Fetched once into
# build/bench/fast_obj through an apt configuration of its own (its own
# deb-src list, lists and cache), so that the system's sources stay as they
# are; without it the fast_obj rows are left out.
fast_obj_dir=$build/fast_obj
fast_obj_header=$fast_obj_dir/meshoptimizer-0.18/extern/fast_obj.h
fetch_fast_obj() {
  local apt=$fast_obj_dir/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/source"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$apt/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=- -o "Dir::State::Lists=$apt/lists"
                 -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User="$(id -un)")
  apt-get "${options[@]}" -qq update &&
    (cd "$apt/source" && apt-get "${options[@]}" -qq source --download-only meshoptimizer=0.18+dfsg-2) &&
    tar -xJf "$apt/source/meshoptimizer_0.18+dfsg.orig.tar.xz" -C "$fast_obj_dir" meshoptimizer-0.18/extern/fast_obj.h
}
if [[ ! -s $fast_obj_header ]]; then
  echo "Fetching fast_obj from Debian's source package of meshoptimizer"
  fetch_fast_obj || echo "bench.sh: fast_obj could not be fetched; its rows are left out" >&2
fi
fast_obj=()
[[ -s $fast_obj_header ]] && fast_obj=(-DVELMORA_FAST_OBJ_DIR="$(dirname "$fast_obj_header")")
cmake --preset bench -S "$root" "${fast_obj[@]}" >/dev/null
cmake --build "$build" -j "$build_jobs"
for program in bench_objgen bench_read bench_process bench_ops bench_frame bench_tool; do
  [[ -x $build/bench/$program ]] || { echo "bench.sh: $program was not built" >&2; exit 1; }
done

mkdir -p "$data"
for input in full positions mtllib usemtl; do
  if [[ ! -s $data/$input.obj ]]; then
    echo "Generating $input.obj"
    "$build/bench/bench_objgen" "$input" large "$data/$input.obj"
  fi
done
# full at four times the size: twice the side.
if [[ ! -s $data/full-4x.obj ]]; then
  echo "Generating full-4x.obj"
  "$build/bench/bench_objgen" full 2000 "$data/full-4x.obj"
fi

raw=$data/raw.txt
windowed=$data/raw-windows.txt  # reads through other windows, kept apart
: >"$raw"
: >"$windowed"

# ---- Helpers -------------------------------------------------------------------

# Values of field key in the raw lines that hold every filter word.
values() { # key filter...
  local key=$1; shift
  local line
  while IFS= read -r line; do
    local keep=1 word
    for word in "$@"; do [[ " $line " == *" $word "* ]] || keep=0; done
    ((keep)) || continue
    sed -n "s/.*\\b$key=\\([^ ]*\\).*/\\1/p" <<<"$line"
  done <"$raw"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

med() { values "$@" | median; }

# The same over the reads through other windows, and on memory handed back.
wvalues() { local raw=$windowed; values "$@"; }
cvalues() { local raw=$cold; values "$@"; }

calc() { awk "BEGIN { x = $1; printf \"$2\", x }"; }

# The file in the page cache, and memory enough for any reader backed by the
# host: this virtual machine hands memory unused for a few seconds back to
# its host, and the next program to use it then waits for the host (glm's
# arrays, in large pages, three to ten times as long as otherwise). Every
# reader runs after the same warming; "Reading on memory handed back" below
# shows glmReadOBJ and tinyobjloader without it.
warm_mib=${WARM_MIB:-1024}
warm() {
  cat "$@" >/dev/null
  "$build/bench/bench_read" memory "$warm_mib"
}

# Every single-threaded reader runs pinned to the same core (BENCH_CORE,
# default 1), so that moving between cores on a busy machine does not
# scatter its time; glm-parallel and the converters take every core.
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c "${BENCH_CORE:-1}")

# ---- First runs ------------------------------------------------------------------
first=$data/raw-first.txt
fvalues() { local raw=$first; values "$@"; }
pairs=${PAIRS:-11}
compare=${BENCH_COMPARE:-}
obj2gltf=$root/build/node/node_modules/.bin/obj2gltf  # where the test set-up installs it
out_dir=$(mktemp -d "${TMPDIR_FIRST_RUN:-/dev/shm}/velmora-bench.XXXXXX")
trap 'rm -rf "$out_dir"' EXIT

# One program in a process of its own, its line and the whole process's
# costs joined into one raw line under the label it is compared by.
first_one() { # label command...
  local label=$1; shift
  local line
  line=$("$build/bench/bench_process" "$@" | tr '\n' ' ')
  echo "run=$label $line" >>"$first"
}

# The readers of an input and the converters of it, by label, on memory as
# it is (first), just written and released by another program (warmed), or
# handed back to the host after a pause (handed-back).
first_run() { # label input [condition]
  local input=$data/$2.obj condition=${3:-first}
  case $condition in
    warmed)  # four times the memory at four times the size
      local mib=${WARM_MIB:-1024}
      [[ $2 == full-4x ]] && mib=$((4 * mib))
      warm_mib=$mib warm "$input" ;;
    handed-back) sleep "${BENCH_PAUSE:-4}" ;;
  esac
  case $1 in
    glm | tinyobjloader | assimp | fast_obj) first_one "$1" "${pin[@]}" "$build/bench/bench_read" "$1" "$input" ;;
    glm-small-pages) first_one "$1" "${pin[@]}" "$build/bench/bench_read" --small-pages glm "$input" ;;
    fast_obj-small-pages) first_one "$1" "${pin[@]}" "$build/bench/bench_read" --small-pages fast_obj "$input" ;;
    glm-compared) first_one "$1" "${pin[@]}" "$compare" glm "$input" ;;
    glm-compared-small-pages) first_one "$1" "${pin[@]}" "$compare" --small-pages glm "$input" ;;
    info) first_one "$1" "$build/tools/velmora-obj" info -q "$input" ;;
    convert-obj) first_one "$1" "$build/tools/velmora-obj" convert "$input" "$out_dir/out.obj" ;;
    convert-glb) first_one "$1" "$build/tools/velmora-obj" convert "$input" "$out_dir/out.glb" ;;
    assimp-obj) first_one "$1" assimp export "$input" "$out_dir/assimp.obj" -fobj ;;
    assimp-glb) first_one "$1" assimp export "$input" "$out_dir/assimp.glb" -fglb2 ;;
    obj2gltf-glb) first_one "$1" "$obj2gltf" -i "$input" -o "$out_dir/obj2gltf.glb" ;;
  esac
  # for= names the input on every line: the converters print none.
  sed -i "\$ s/\$/ for=$2 cond=$condition/" "$first"
  rm -f "$out_dir"/*
}

# The labels in their order on odd rounds, backwards on even ones, in turned.
in_turn() { # round label...
  local round=$1; shift
  turned=("$@")
  if ((round % 2 == 0)); then
    local i
    turned=()
    for ((i = $#; i >= 1; i--)); do turned+=("${!i}"); done
  fi
}

# PAIRS rounds of the labels in turn on input, the file read into the page
# cache before each round.
rounds() { # input condition label...
  local input=$1 condition=$2; shift 2
  local round label
  for ((round = 1; round <= pairs; round++)); do
    cat "$data/$input.obj" >/dev/null
    in_turn "$round" "$@"
    for label in "${turned[@]}"; do first_run "$label" "$input" "$condition"; done
  done
}

first_runs() {
  : >"$first"
  # Each reader beside the one it is compared with: glm and fast_obj, then
  # both with large pages unavailable.
  local readers=(glm glm-small-pages tinyobjloader)
  [[ ${#fast_obj[@]} -gt 0 ]] && readers=(glm fast_obj glm-small-pages fast_obj-small-pages tinyobjloader)
  [[ -n $compare ]] && readers+=(glm-compared glm-compared-small-pages)
  local input condition converters
  for input in full positions full-4x; do
    echo "First runs of $input, $pairs rounds"
    if [[ $input == full-4x ]]; then rounds "$input" first "${readers[@]}"; else rounds "$input" first "${readers[@]}" assimp; fi
  done
  # The page policy, with large pages and without, on warmed memory and on
  # memory handed back.
  for input in full positions full-4x; do
    for condition in warmed handed-back; do
      echo "Large pages and small, $condition, $input, $pairs rounds"
      rounds "$input" "$condition" glm glm-small-pages
    done
  done
  # The peers' converters, where installed, convert full only: at four
  # times the size a round takes assimp a minute and obj2gltf two.
  for input in full full-4x; do
    echo "First conversions of $input, $pairs rounds"
    converters=(info convert-obj convert-glb)
    if [[ $input == full ]]; then
      command -v assimp >/dev/null 2>&1 && converters+=(assimp-obj assimp-glb)
      [[ -x $obj2gltf ]] && converters+=(obj2gltf-glb)
    fi
    rounds "$input" first "${converters[@]}"
  done
}

# The median of a list and its spread, as "median (lowest to highest)".
spread() { # format
  local list
  list=$(sort -g)
  printf "%s (%s to %s)" "$(calc "$(median <<<"$list")" "$1")" "$(calc "$(head -1 <<<"$list")" "$1")" "$(calc "$(tail -1 <<<"$list")" "$1")"
}

# Round by round, label's whole-process time over base's.
over() { # label base input condition
  paste <(fvalues process_seconds "run=$1" "for=$3" "cond=$4") <(fvalues process_seconds "run=$2" "for=$3" "cond=$4") |
    awk '{ printf "%.4f\n", $1 / $2 }' | spread %.2fx
}

# One row of the first runs' tables: label's figures and its time over base's.
first_row() { # input label condition base
  local filter=("run=$2" "for=$1" "cond=$3")
  local shown=$2
  [[ $3 == first ]] || shown="$2, $3"
  echo "| $1 | $shown | $(fvalues process_seconds "${filter[@]}" | spread %.3f) |" \
       "$(calc "$(fvalues process_user_seconds "${filter[@]}" | median)" %.3f) |" \
       "$(calc "$(fvalues process_system_seconds "${filter[@]}" | median)" %.3f) |" \
       "$(calc "$(fvalues process_rss_peak_kib "${filter[@]}" | median) / 1024" %.1f) | $(over "$2" "$4" "$1" "$3") |"
}

first_run_table() {
  echo "First runs: each program in a process of its own, timed whole, nothing warmed; medians of $pairs rounds (lowest to highest); reads pinned to one core, conversions on every core, output on tmpfs."
  echo
  echo "| Input | Program | Seconds | User seconds | System seconds | Peak memory (MiB) | Over glm, round by round |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  local input label condition
  for input in full positions full-4x; do
    for label in $(fvalues run "for=$input" cond=first | awk '!seen[$0]++'); do
      [[ $label == info || $label == convert-* || $label == assimp-* || $label == obj2gltf-* ]] || first_row "$input" "$label" first glm
    done
    for condition in warmed handed-back; do
      for label in glm glm-small-pages; do first_row "$input" "$label" "$condition" glm; done
    done
  done
  if [[ ${#fast_obj[@]} -gt 0 ]]; then
    echo
    echo "glmReadOBJ against fast_obj, both read the same way in the same rounds:"
    echo
    echo "| Input | Pages | glm (s) | fast_obj (s) | glm over fast_obj, round by round |"
    echo "|---|---|---:|---:|---:|"
    for input in full positions full-4x; do
      echo "| $input | large pages as the system gives them | $(calc "$(fvalues process_seconds run=glm "for=$input" cond=first | median)" %.3f) |" \
           "$(calc "$(fvalues process_seconds run=fast_obj "for=$input" cond=first | median)" %.3f) | $(over glm fast_obj "$input" first) |"
      echo "| $input | large pages unavailable | $(calc "$(fvalues process_seconds run=glm-small-pages "for=$input" cond=first | median)" %.3f) |" \
           "$(calc "$(fvalues process_seconds run=fast_obj-small-pages "for=$input" cond=first | median)" %.3f) | $(over glm-small-pages fast_obj-small-pages "$input" first) |"
    done
  fi
  echo
  echo "| Input | Conversion | Seconds | User seconds | System seconds | Peak memory (MiB) | Over info, round by round |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  for input in full full-4x; do
    for label in $(fvalues run "for=$input" cond=first | awk '!seen[$0]++'); do
      [[ $label == info || $label == convert-* || $label == assimp-* || $label == obj2gltf-* ]] && first_row "$input" "$label" first info
    done
  done
  echo
  echo "Load average before and after: $load_before; $(cut -d' ' -f1-3 /proc/loadavg)."
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
first_runs
if [[ $mode == first-run ]]; then
  first_run_table | tee "$data/first-run.md"
  exit 0
fi

# ---- Reading -------------------------------------------------------------------
readers=(glm glm-parallel tinyobjloader assimp bytes)
echo "Reading, $runs runs"
read_one() { # reader input
  if [[ $1 == glm-parallel ]]; then
    "$build/bench/bench_read" "$1" "$data/$2.obj" >>"$raw"
  else
    "${pin[@]}" "$build/bench/bench_read" "$1" "$data/$2.obj" >>"$raw"
  fi
}
for ((run = 1; run <= runs; run++)); do
  for input in full positions; do
    for reader in "${readers[@]}"; do
      warm "$data/$input.obj"
      read_one "$reader" "$input"
    done
  done
done

# Four times the size, with four times the memory warmed.
readers_4x=(glm glm-parallel tinyobjloader bytes)
echo "Reading four times the size, $runs runs"
for ((run = 1; run <= runs; run++)); do
  for reader in "${readers_4x[@]}"; do
    warm_mib=$((4 * ${WARM_MIB:-1024})) warm "$data/full-4x.obj"
    read_one "$reader" full-4x
  done
done

# On memory handed back to the host: each read after a pause of 4 s.
echo "Reading on memory handed back, $runs runs"
cold=$data/raw-cold.txt
: >"$cold"
for ((run = 1; run <= runs; run++)); do
  for input in full positions; do
    for reader in glm tinyobjloader; do
      cat "$data/$input.obj" >/dev/null
      sleep 4
      "${pin[@]}" "$build/bench/bench_read" "$reader" "$data/$input.obj" >>"$cold"
    done
  done
done

# glmReadOBJ through its own window and through larger ones, run after one
# another like with like; then the shapes that make naive readers quadratic.
echo "Reading through other windows and hostile shapes, $runs runs"
windows=("" 4194304 8388608)  # "": glmReadOBJ's own
for ((run = 1; run <= runs; run++)); do
  for input in full positions; do
    for window in "${windows[@]}"; do
      warm "$data/$input.obj"
      "${pin[@]}" "$build/bench/bench_read" glm "$data/$input.obj" ${window:+"$window"} >>"$windowed"
    done
  done
  for input in mtllib usemtl; do
    warm "$data/$input.obj" "$data/$input.mtl"
    "${pin[@]}" "$build/bench/bench_read" glm "$data/$input.obj" >>"$raw"
  done
done

# ---- Operations ----------------------------------------------------------------
echo "Normals, welding and writing, $runs runs"
warm "$data/full.obj"
"$build/bench/bench_ops" --data "$data" --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$data/ops.csv" --benchmark_out_format=csv
# "name_median",iterations,real_time,...: one raw line per median, in ms
# (a single repetition has no aggregates: its own rows are the values).
awk -F, 'function keep(tag) { name = $1; gsub(/"/, "", name); sub(tag, "", name); row[name] = $3 }
         /_median"/ { keep("/manual_time_median"); aggregates = 1 }
         /manual_time"/ && !aggregates { keep("/manual_time") }
         END { for (name in row) printf "op=%s ms=%s\n", name, row[name] }' "$data/ops.csv" >>"$raw"
op() { values ms "op=$1" | head -1; }

# ---- The tool ------------------------------------------------------------------
# 200,000 distinct warnings for the summary; 200,000 groups of one triangle
# (a 3.5 MB file) to glTF and to info --json. Each run a fresh process, no
# warming: time and peak memory as a user's first run sees them.
echo "The tool on many warnings and many groups, $runs runs"
for ((run = 1; run <= runs; run++)); do
  for shape in warnings glb gltf json; do
    "$build/bench/bench_tool" "$build/tools/velmora-obj" "$shape" 200000 "$data" >>"$raw"
  done
done

# ---- Converting against reading ------------------------------------------------
# "convert IN out.obj" and "convert IN out.glb" against "info IN": paired
# whole-process runs (A B A B), the input in the page cache, the process's
# memory not warmed, the output on tmpfs where there is one. Each kind of
# output has pairs of its own, so that info's runs sit beside its own.
pairs=${PAIRS:-11}
convert_dir=$data
[[ -d /dev/shm ]] && convert_dir=$(mktemp -d /dev/shm/velmora-bench-XXXXXX)
echo "Converting to OBJ and .glb against reading, $pairs pairs each"
for kind in obj glb; do
  for input in full full-4x; do
    cat "$data/$input.obj" >/dev/null
    for ((pair = 1; pair <= pairs; pair++)); do
      "$build/bench/bench_tool" "$build/tools/velmora-obj" info-of "$data/$input.obj" "$convert_dir" |
        sed "s/\$/ pair=$kind/" >>"$raw"
      "$build/bench/bench_tool" "$build/tools/velmora-obj" "$kind-of" "$data/$input.obj" "$convert_dir" >>"$raw"
    done
  done
done
rm -f "$convert_dir/tool-out.obj" "$convert_dir/tool-out.glb"
[[ $convert_dir == "$data" ]] || rmdir "$convert_dir"

# ---- Frames --------------------------------------------------------------------
echo "Frames, $runs runs"
frames=${FRAMES:-300}
probe=$build/bench/libvelmora_frame_probe.so
for ((run = 1; run <= runs; run++)); do
  "$build/bench/bench_frame" park "$build/velmora" "$probe" "$root/assets" "$frames" >>"$raw"
  "$build/bench/bench_frame" park-no-dolphin "$build/velmora" "$probe" "$frames" >>"$raw"
  "$build/bench/bench_frame" empty "$probe" "$frames" >>"$raw"
  "$build/bench/bench_read" glm "$root/assets/dolphins.obj" >>"$raw"
done

# Where a frame's time goes, by shared object, over every thread of the
# viewer (the X server's share of the swap is outside it).
own_share=nan
profile=""
if command -v perf >/dev/null; then
  rm -f "$data/frame.perf" "$data/frame.perf.old"
  perf record -q -F 999 -e cpu-clock -g -D 500 -o "$data/frame.perf" -- \
    "$build/bench/bench_frame" park "$build/velmora" "$probe" "$root/assets" 1000 >/dev/null 2>&1 || true
  profile=$(perf report -i "$data/frame.perf" --no-children --sort dso --stdio -g none 2>/dev/null |
            awk '/^ *[0-9.]+%/ { printf "%s %s\n", $1, $2 }' || true)
  own_share=$(awk '$2 == "velmora" { sub("%", "", $1); print $1 }' <<<"$profile")
  own_share=${own_share:-0}
  profile=$(head -8 <<<"$profile")
fi

# ---- Table ---------------------------------------------------------------------
{
  first_run_table
  echo
  echo "Warmed: every read after writing and releasing ${WARM_MIB:-1024} MiB (four times that before full-4x)."
  echo
  echo "Medians of $runs runs; MB = 10^6 bytes; memory is the peak resident size above the process's size before reading."
  echo
  echo "| Input | Reader | Seconds | MB/s | Peak memory (MiB) | glm speed-up |"
  echo "|---|---|---:|---:|---:|---:|"
  for input in full positions full-4x; do
    glm_s=$(med seconds "reader=glm" "input=$input.obj")
    input_readers=("${readers[@]}")
    [[ $input == full-4x ]] && input_readers=("${readers_4x[@]}")
    for reader in "${input_readers[@]}"; do
      s=$(med seconds "reader=$reader" "input=$input.obj")
      mbps=$(med mbps "reader=$reader" "input=$input.obj")
      mem=$(paste <(values rss_peak_kib "reader=$reader" "input=$input.obj") \
                  <(values rss_before_kib "reader=$reader" "input=$input.obj") |
            awk '{ print $1 - $2 }' | median)
      ratio=$(calc "$s / $glm_s" %.2fx)
      [[ $reader == bytes ]] && ratio="(floor)"
      echo "| $input | $reader | $(calc "$s" %.3f) | $(calc "$mbps" %.0f) | $(calc "$mem / 1024" %.1f) | $ratio |"
    done
  done
  echo
  # Each round's two reads of an input a few seconds apart, so that a
  # slower spell of the machine weighs on both.
  for input in full positions full-4x; do
    rounds=$(paste <(values seconds "reader=tinyobjloader" "input=$input.obj") <(values seconds "reader=glm" "input=$input.obj") |
             awk '{ printf "%.2f\n", $1 / $2 }' | sort -g)
    echo "- $input: tinyobjloader's time over glmReadOBJ's, round by round: median $(median <<<"$rounds")x, $(head -1 <<<"$rounds")x to $(tail -1 <<<"$rounds")x."
  done
  echo
  for input in full positions full-4x; do
    mem=$(paste <(values rss_peak_kib "reader=glm" "input=$input.obj") \
                <(values rss_before_kib "reader=glm" "input=$input.obj") |
          awk '{ print $1 - $2 }' | median)
    arrays=$(med model_kib "reader=glm" "input=$input.obj")
    echo "- $input: glmReadOBJ's peak memory is the model's arrays ($(calc "$arrays / 1024" %.1f) MiB) plus $(calc "($mem - $arrays) / 1024" %.1f) MiB."
    mem=$(paste <(values rss_peak_kib "reader=glm-parallel" "input=$input.obj") \
                <(values rss_before_kib "reader=glm-parallel" "input=$input.obj") |
          awk '{ print $1 - $2 }' | median)
    echo "- $input: glmReadOBJParallel's, on every core, the arrays plus $(calc "($mem - $arrays) / 1024" %.1f) MiB."
  done
  echo
  own=$(values window "reader=glm" "input=full.obj" | head -1)
  echo "| Input | Window | Seconds | Peak memory above the model's arrays (MiB) |"
  echo "|---|---:|---:|---:|"
  for input in full positions; do
    for window in $(wvalues window "input=$input.obj" | sort -nu); do
      label="$((window >> 20)) MiB"
      [[ $window == "$own" ]] && label="$label (glmReadOBJ's)"
      s=$(wvalues seconds "input=$input.obj" "window=$window" | median)
      extra=$(paste <(wvalues rss_peak_kib "input=$input.obj" "window=$window") \
                    <(wvalues rss_before_kib "input=$input.obj" "window=$window") \
                    <(wvalues model_kib "input=$input.obj" "window=$window") |
              awk '{ print $1 - $2 - $3 }' | median)
      echo "| $input | $label | $(calc "$s" %.3f) | $(calc "$extra / 1024" %.1f) |"
    done
  done
  echo
  echo "| Hostile input | Size (MB) | glmReadOBJ seconds |"
  echo "|---|---:|---:|"
  echo "| mtllib: 40,000 mtllib lines naming one 40,000-material library | $(calc "$(values bytes input=mtllib.obj | head -1) / 1e6" %.2f) | $(calc "$(med seconds input=mtllib.obj)" %.3f) |"
  echo "| usemtl: 40,000 usemtl lines over 40,000 materials | $(calc "$(values bytes input=usemtl.obj | head -1) / 1e6" %.2f) | $(calc "$(med seconds input=usemtl.obj)" %.3f) |"
  echo
  per_mb() { calc "$(med seconds reader=glm "input=$1.obj") / $(values bytes "input=$1.obj" | head -1) * 1e6" %.9f; }
  echo "- glmReadOBJ's time per MB at four times the size: $(calc "$(per_mb full-4x) / $(per_mb full)" %.2f) times that at 1x."
  echo
  echo "| Input | Reader | Seconds on memory handed back (4 s pause) | glm speed-up |"
  echo "|---|---|---:|---:|"
  for input in full positions; do
    glm_s=$(cvalues seconds "reader=glm" "input=$input.obj" | median)
    for reader in glm tinyobjloader; do
      s=$(cvalues seconds "reader=$reader" "input=$input.obj" | median)
      echo "| $input | $reader | $(calc "$s" %.3f) | $(calc "$s / $glm_s" %.2fx) |"
    done
  done
  echo
  echo "| Operation | 1x (ms) | 2x (ms) | 4x (ms) | 4x / 1x |"
  echo "|---|---:|---:|---:|---:|"
  for name in normals weld/glm weld/meshoptimizer; do
    a=$(op "$name/1x"); b=$(op "$name/2x"); c=$(op "$name/4x")
    echo "| $name | $(calc "$a" %.1f) | $(calc "$b" %.1f) | $(calc "$c" %.1f) | $(calc "$c / $a" %.2f) |"
  done
  echo
  echo "- Normals on positions (1x) against reading it: $(calc "$(op normals/1x) / (1000 * $(med seconds reader=glm input=positions.obj))" %.2f) of the read time."
  echo "- Welding against meshopt_generateVertexRemap: $(calc "$(op weld/glm/1x) / $(op weld/meshoptimizer/1x)" %.2f)x at 1x, $(calc "$(op weld/glm/4x) / $(op weld/meshoptimizer/4x)" %.2f)x at 4x."
  echo
  echo "| Writer (full, smooth normals and texture coordinates) | ms | glm speed-up |"
  echo "|---|---:|---:|"
  for name in glm glm-parallel stdio assimp; do
    echo "| $name | $(calc "$(op "write/$name")" %.0f) | $(calc "$(op "write/$name") / $(op write/glm)" %.2fx) |"
  done
  echo
  echo "| velmora-obj, 200,000 of each, no warming | Input (MB) | Seconds | Peak memory (MiB) |"
  echo "|---|---:|---:|---:|"
  tool_row() { # shape label
    echo "| $2 | $(calc "$(values bytes "tool=$1" | head -1) / 1e6" %.2f) | $(calc "$(med seconds "tool=$1")" %.3f) | $(calc "$(med rss_peak_kib "tool=$1") / 1024" %.1f) |"
  }
  tool_row warnings "info, distinct warnings summed up"
  tool_row glb "convert to .glb, one group a triangle"
  tool_row gltf "convert to .gltf, one group a triangle"
  tool_row json "info --json, one group a triangle"
  echo
  echo "| velmora-obj, $pairs paired runs, no warming | info (s) | convert (s) | user + system (s) | Peak memory (MiB) | convert over info, pair by pair |"
  echo "|---|---:|---:|---:|---:|---:|"
  for kind in obj glb; do
    for input in full full-4x; do
      ratios=$(paste <(values seconds "tool=$kind-of" "input=$input.obj") <(values seconds tool=info-of "input=$input.obj" "pair=$kind") |
               awk '{ printf "%.2f\n", $1 / $2 }' | sort -g)
      echo "| $input to .$kind | $(calc "$(med seconds tool=info-of "input=$input.obj" "pair=$kind")" %.3f) | $(calc "$(med seconds "tool=$kind-of" "input=$input.obj")" %.3f) | $(calc "$(med user "tool=$kind-of" "input=$input.obj")" %.3f) + $(calc "$(med system "tool=$kind-of" "input=$input.obj")" %.3f) | $(calc "$(med rss_peak_kib "tool=$kind-of" "input=$input.obj") / 1024" %.1f) | $(median <<<"$ratios")x ($(head -1 <<<"$ratios")x to $(tail -1 <<<"$ratios")x) |"
    done
  done
  echo
  echo "| Frame (1200 by 800, $(sed -n 's/.*frame=park .*renderer="\([^"]*\)".*/\1/p' "$raw" | head -1)) | Frames per second | ms per frame | First frame (ms) |"
  echo "|---|---:|---:|---:|"
  for frame in park park-no-dolphin empty; do
    echo "| $frame | $(calc "$(med fps "frame=$frame")" %.0f) | $(calc "$(med ms_per_frame "frame=$frame")" %.3f) | $(calc "$(med first_frame_ms "frame=$frame")" %.1f) |"
  done
  echo
  echo "- The dolphin model ($(values faces input=dolphins.obj | head -1) triangles) reads in $(calc "1000 * $(med seconds input=dolphins.obj)" %.2f) ms."
  echo "- The dolphin costs $(calc "$(med ms_per_frame frame=park) - $(med ms_per_frame frame=park-no-dolphin)" %.3f) ms of a frame; before the first frame only its read."
  echo "- The project's own code: $own_share% of the viewer's frame time (perf, by shared object):"
  echo
  while read -r percent object; do
    [[ -n $percent ]] && echo "    $percent $object"
  done <<<"$profile"
} | tee "$data/results.md"
