#!/usr/bin/env bash
# Configures (once) and builds into build/. Extra arguments go to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the checkout are hashed relative to it, so every clone shares one cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi
cmake -S "$root" -B "$root/build" -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build "$root/build"
