#!/usr/bin/env bash
# Sets up, builds and runs every test with CTest, headless.
#
#   scripts/test.sh [--asan|--tsan] [extra ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
setup_args=()
build="$root/build"
case "${1:-}" in
  --asan) setup_args+=(--asan); build="$root/build-asan"; shift ;;
  --tsan) setup_args+=(--tsan); build="$root/build-tsan"; shift ;;
esac
"$root/scripts/setup.sh" "${setup_args[@]}"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$root/tests/tsan.supp}
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
