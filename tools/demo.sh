#!/usr/bin/env bash
# Builds vark and runs its main job on the bundled example folder: pack it
# into a new archive, list the archive, test it, and extract it into a
# fresh folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target vark >/dev/null
vark="$PWD/build/release/vark"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r examples "$work/examples"
cd "$work"
run() {
  echo "\$ vark $*"
  "$vark" "$@"
  echo
}
run a /r /d demo 'examples\*.*'
run l /f demo
run t demo
mkdir out
run x demo 'out\'
diff -r examples out/examples && echo "The extracted folder equals the original."
