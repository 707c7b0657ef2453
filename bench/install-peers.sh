#!/usr/bin/env bash
# Installs the benchmark's peers when they are missing (apt-get as root,
# through sudo otherwise).
set -euo pipefail
missing=()
for pair in 7zz:7zip zip:zip unzip:unzip bzip2:bzip2 xz:xz-utils zstd:zstd gzip:gzip bc:bc; do
  command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
done
if ((${#missing[@]})); then
  echo "installing ${missing[*]}" >&2
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y "${missing[@]}" >/dev/null ||
    { "${sudo[@]}" apt-get update >/dev/null && "${sudo[@]}" apt-get install -y "${missing[@]}" >/dev/null; }
fi
