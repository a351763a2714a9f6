#!/usr/bin/env bash
# Fails when source folders include one another's headers in a loop, and
# names the folders of the loop. A folder uses another when one of its files
# includes "OTHER/...". Only the folders named are looked at.
# Usage: no_folder_loops.sh ROOT FOLDER...
set -euo pipefail
root=$1; shift
folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || { echo "no folders named" >&2; exit 1; }

# "USER USED" edges, each folder also standing alone so tsort knows it.
edges=""
for folder in "${folders[@]}"; do
  [[ -d $root/$folder ]] || { echo "no folder $folder in $root" >&2; exit 1; }
  for other in "${folders[@]}"; do
    [[ $other == "$folder" ]] && continue
    if grep -rqsE --include='*.h' --include='*.c' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$other/" "$root/$folder"; then
      edges+="$folder $other"$'\n'
    fi
  done
done
if ! order=$( { printf '%s' "$edges"; printf '%s %s\n' $(printf '%s\n' "${folders[@]}" | sed 'p'); } | tsort 2>&1 >/dev/null); then
  echo "folders that include each other in a loop:" >&2
  printf '%s\n' "$order" | sed -e 's/^tsort: -: input contains a loop:$/loop:/' -e 's/^tsort: /  /' >&2
  exit 1
fi
echo "${#folders[@]} folders, $(printf '%s' "$edges" | grep -c . || true) uses between them, no loop"
