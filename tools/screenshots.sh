#!/bin/sh
# Pictures of the windows without a desktop: tools/screenshots.sh OUTDIR builds bramik-screenshots
# and writes PNG files of every window at 100 % scale into OUTDIR/100 and at 200 % into OUTDIR/200.
# The program runs on the offscreen platform with a sample project in a temporary folder.
# BRAMIK_BUILD_DIR names the build folder (default: build/ in the source tree).
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRAMIK_BUILD_DIR:-$root/build}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" --target bramik-screenshots -j 2
QT_SCALE_FACTOR=1 "$build/bin/bramik-screenshots" "$out/100"
QT_SCALE_FACTOR=2 "$build/bin/bramik-screenshots" "$out/200"
