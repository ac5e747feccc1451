#!/usr/bin/env bash
# Builds SceneBridgeRasterTests with ThreadSanitizer in a tree of its own (build-tsan/ beside build/)
# and runs its stress cases. Arguments: [gtest filter, default "*Stress*"]. Environment: TSAN_BUILD_DIR,
# JOBS (default 4), TARSILON_STRESS_ROUNDS (rounds per editing thread; the tests' default is short).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
dir=${TSAN_BUILD_DIR:-$root/build-tsan}
filter=${1:-*Stress*}
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSILON_SANITIZE=thread \
    -DTARSILON_BUILD_BENCH=OFF "${launcher[@]}"
fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
cmake --build "$dir" --target SceneBridgeRasterTests -- -j"${JOBS:-4}"
binary=$(find "$dir" -type f -name SceneBridgeRasterTests -perm -u+x | head -n 1)
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
exec "$binary" --gtest_filter="$filter"
