#!/usr/bin/env bash
# Fails when a source file under src/ includes a header of a layer above its
# own, when a codec layer reaches for the program's failure channel or the
# console, or when a source outside the platform's host folders includes a
# header of the host. The layers, lowest first (src/README.md):
#   platform <- coding <- asc, hsc <- select <- archive <- api <- driver
# The public headers (include/vark/) belong to api.
# Usage: tools/check-layers.sh [SRC_DIR]
set -euo pipefail

src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

allowed() {
  case $1 in
    platform) echo "platform" ;;
    coding) echo "platform coding" ;;
    asc) echo "platform coding asc" ;;
    hsc) echo "platform coding hsc" ;;
    select) echo "platform coding asc hsc select" ;;
    archive) echo "platform coding asc hsc select archive" ;;
    api) echo "platform coding asc hsc select archive api vark" ;;
    driver) echo "platform coding asc hsc select archive api vark driver" ;;
    *) echo "" ;;
  esac
}

# Headers a codec must not use: it returns a result and reports through the
# job's hooks instead.
codec_forbidden="platform/fatal_error.h platform/console_messages.h platform/console.h platform/break_signal.h"

# Headers the library interface must not use: it runs on its own jobs and
# returns results, without the program's state or failure channel.
api_forbidden="platform/fatal_error.h platform/console_messages.h platform/console.h platform/break_signal.h select/options.h archive/driver_state.h archive/member_job.h archive/archive_walk.h"

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  ok=$(allowed "$layer")
  if [[ -z $ok ]]; then
    echo "check-layers: $layer is not a known layer" >&2
    status=1
    continue
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    rest=${rest#*:}
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$rest")
    target=${header%%/*}
    if [[ $header != */* ]]; then
      echo "$file: include \"$header\" names no layer" >&2
      status=1
    elif [[ " $ok " != *" $target "* ]]; then
      echo "$file: $layer includes $header from a layer above it" >&2
      status=1
    elif [[ $layer == coding || $layer == asc || $layer == hsc ]] && [[ " $codec_forbidden " == *" $header "* ]]; then
      echo "$file: the $layer codec layer includes $header" >&2
      status=1
    elif [[ $layer == api ]] && [[ " $api_forbidden " == *" $header "* ]]; then
      echo "$file: the library interface includes $header" >&2
      status=1
    fi
  done < <(find "$dir" \( -name '*.h' -o -name '*.cpp' \) -exec grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' {} + || true)
done

# Only the host's own implementation of the platform (platform/posix/,
# platform/windows/) includes the host's headers; the sources of every other
# layer and those the platform shares know the host only through the
# platform's interface.
host_headers='unistd\.h|fcntl\.h|sys/[a-z_/]+\.h|dirent\.h|termios\.h|poll\.h|pthread\.h|sched\.h|linux/[a-z0-9_/]+\.h|windows\.h|io\.h|direct\.h|bcrypt\.h'
while IFS= read -r line; do
  echo "${line%%:*}: includes a header of the host (${line#*#include}) outside platform/posix/ and platform/windows/" >&2
  status=1
done < <(find "$src" -name '*.cpp' -not -path "$src/platform/posix/*" -not -path "$src/platform/windows/*" \
  -exec grep -HE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($host_headers)>" {} + || true)
if [[ $status -eq 0 ]]; then echo "check-layers: every include runs one way"; fi
exit $status
