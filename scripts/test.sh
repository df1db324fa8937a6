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
# Each test carries its own environment (headless Qt and SDL, sanitizer options).
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
