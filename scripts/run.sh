#!/usr/bin/env bash
# Sets up, builds what the host runs (not the tests and the benchmarks: scripts/test.sh
# builds those) and runs the host with the plug-in. Without a display
# (neither DISPLAY nor WAYLAND_DISPLAY set) the host runs offscreen and does
# one whole cut through the pages instead (varnek-host --demo), with its
# screenshots and output in build/demo/.
#
#   scripts/run.sh [host options...]     e.g. --size 1280x800
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" --program
host="$root/build/bin/varnek-host"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  demo="$root/build/demo"
  echo "No display: the host runs offscreen and does one whole cut (--demo) in $demo"
  QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$host" --demo --demo-dir "$demo" "$@"
else
  exec "$host" "$@"
fi
