#!/usr/bin/env bash
# Fails when source files of a static archive use one another's functions or
# variables in a loop, and names the files of the loop. A file uses another
# when it refers to a symbol that only the other defines; weak definitions
# (inline functions, templates) are copies in every user, so they tie no one.
# Usage: no_call_loops.sh NM ARCHIVE
set -euo pipefail
nm=$1 archive=$2

# POSIX format with -A: "ARCHIVE[MEMBER]: SYMBOL TYPE [VALUE SIZE]".
symbols=$("$nm" -A -P "$archive")
members=$(printf '%s\n' "$symbols" | sed -n 's/^[^[]*\[\([^]]*\)\]: .*/\1/p' | sort -u)
[[ -n $members ]] || { echo "no members found in $archive" >&2; exit 1; }

# "MEMBER SYMBOL" for every strong definition, and for every reference to a
# symbol the member does not define itself.
defined=$(printf '%s\n' "$symbols" | awk '$3 ~ /^[TDBRGSC]$/ { sub(/^[^[]*\[/, "", $1); sub(/\]:$/, "", $1); print $1, $2 }')
used=$(printf '%s\n' "$symbols" | awk '$3 == "U" { sub(/^[^[]*\[/, "", $1); sub(/\]:$/, "", $1); print $1, $2 }')

# "USER DEFINER" edges, each member also standing alone so tsort knows it.
edges=$(join -1 2 -2 2 -o 1.1,2.1 <(printf '%s\n' "$used" | sort -k 2,2) <(printf '%s\n' "$defined" | sort -k 2,2) |
        awk '$1 != $2' | sort -u)
if ! order=$( { printf '%s\n' "$edges"; printf '%s %s\n' $(printf '%s\n' $members | sed 'p'); } | tsort 2>&1 >/dev/null); then
  echo "files of $(basename "$archive") that use each other in a loop:" >&2
  printf '%s\n' "$order" | sed -e 's/^tsort: -: input contains a loop:$/loop:/' -e 's/^tsort: /  /' >&2
  exit 1
fi
echo "$(printf '%s\n' $members | wc -l) files, $(printf '%s\n' "$edges" | grep -c . || true) uses between them, no loop"
