#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Varnek need,
# then configures and builds. Idempotent: a second run installs nothing and only
# rebuilds what changed. With --program it builds only what the host runs (the
# host, the plug-in, the components, the registration tool, varnek-cut and the
# data), not the tests and the benchmarks.
#
#   scripts/setup.sh [--build-dir DIR] [--asan|--tsan] [--program]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
sanitize=""
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --asan) sanitize=asan; shift ;;
    --tsan) sanitize=tsan; shift ;;
    --program) targets=(--target varnek-host varnek-cut); shift ;;
    *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$sanitize" ] && [ "$build" = "$root/build" ] && build="$root/build-$sanitize"

packages=(
  cmake ninja-build pkg-config g++ clang clang-format
  qt6-base-dev libqt6dbus6
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsndfile1-dev libsdl2-dev
  fonts-noto-cjk fonts-dejavu-core
  libflac-dev libssl-dev
  libgtest-dev ffmpeg flac vorbis-tools mpg123 shntool mp3splt
  xdg-utils
  qt6-svg-dev
  desktop-file-utils appstream shared-mime-info
  dpkg-dev file binutils lintian
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

opts=(-G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${CI:-}" = "true" ] && opts+=(-DVARNEK_WERROR=ON)
case "$sanitize" in
  asan) opts+=(-DVARNEK_ASAN=ON -DVARNEK_BUILD_BENCH=OFF) ;;
  tsan) opts+=(-DVARNEK_TSAN=ON -DVARNEK_BUILD_BENCH=OFF) ;;
esac
cmake "${opts[@]}" >/dev/null
# The host depends on everything it loads: the plug-in, the components, the registration tool,
# the demo and the data.
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
echo "setup: built into $build"
