#!/usr/bin/env bash
# Fails when a library outside the programs' own defines a mutable global:
# a run's state belongs to the run, so any number of runs may go at once in
# one process. Allowed are what is read-only once relocated (vtables,
# typeinfo, tables of function pointers: .data.rel.ro) and the constant
# caches a function works out once (a function-local kName with its guard
# variable). Thread-locals count as globals; names reserved to the compiler
# ("__", the sanitizers' and coverage's own records) do not, nor the names
# of sections, which a Windows object lists among its symbols (".bss",
# ".data$..."), nor an ARM object's mapping symbols ("$d", "$x": where data
# and code begin).
# Usage: tools/check-globals.sh LIBRARY.a...
set -euo pipefail

status=0
for library in "$@"; do
  # nm's System V form: name|value|class|type|size|line|section
  found=$(nm -C --defined-only --format=sysv "$library" | awk -F'|' '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    { name = trim($1); class = trim($3); section = trim($7) }
    class !~ /^[BDbd]$/ || section ~ /^\.data\.rel\.ro/ || name ~ /^__/ || name ~ /^\./ || name ~ /^\$[adtx](\.|$)/ { next }
    name ~ /^guard variable for / { guarded[substr(name, 20)] = 1; next }
    { data[name] = 1 }
    END { for (name in data) if (!(name in guarded) || name !~ /\)::k[A-Z][A-Za-z0-9]*$/) print name }')
  if [[ -n $found ]]; then
    while IFS= read -r name; do echo "$(basename "$library"): mutable global $name" >&2; done <<<"$found"
    status=1
  fi
done
if [[ $status -eq 0 ]]; then echo "check-globals: no mutable global in $# libraries"; fi
exit $status
