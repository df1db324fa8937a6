#!/usr/bin/env bash
# Sets up, builds and runs the host with the plug-in. Without a display
# (neither DISPLAY nor WAYLAND_DISPLAY set) the host runs offscreen and saves a
# screenshot of its window instead.
#
#   scripts/run.sh [host options...]     e.g. --size 1280x800
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
host="$root/build/bin/varnek-host"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shot="$root/build/varnek-host.png"
  QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$host" --screenshot "$shot" "$@"
  echo "No display: the host ran offscreen; its window is in $shot"
else
  exec "$host" "$@"
fi
