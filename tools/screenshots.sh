#!/bin/sh
# Pictures of the windows without a desktop: tools/screenshots.sh OUTDIR writes PNG files of each
# window at 100 % scale into OUTDIR/100 and at 200 % into OUTDIR/200.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$1
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja
cmake --build build --target bramik-screenshots -j 2
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 build/bin/bramik-screenshots "$out/100"
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 build/bin/bramik-screenshots "$out/200"
