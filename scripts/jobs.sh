# Sourced by the scripts that build or run tests: how many jobs they run at
# once. JOBS=N caps it (a machine shared with others); by default one per
# core.
build_jobs=${JOBS:-$(nproc)}
if [[ ! $build_jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS needs a whole number of 1 or more, not '$build_jobs'" >&2
  exit 2
fi
