#!/usr/bin/env bash
# Installs what is needed, builds, and starts the desktop program. Arguments go to the program
# (a project file to open; "debug" in the first one switches the diagnostic trace on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the program on a virtual X display (xvfb-run)."
  exec xvfb-run -a "$root/build/bin/bramik" "$@"
fi
exec "$root/build/bin/bramik" "$@"
