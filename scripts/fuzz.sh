#!/usr/bin/env bash
# Builds the libFuzzer targets in a tree of their own (clang, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a short time: scripts/fuzz.sh [SECONDS] [TARGET...]. Without clang it says so and
# succeeds, unless CI is set, where a missing fuzz run is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
[ $# -gt 0 ] && shift
if ! command -v clang++ >/dev/null 2>&1; then
  if [ "${CI:-}" = "true" ]; then
    echo "fuzz: clang++ is not installed (scripts/bootstrap.sh installs it)" >&2
    exit 1
  fi
  echo "fuzz: skipped, clang++ is not installed"
  exit 0
fi
FUZZ_DIR=${TARSILON_FUZZ_DIR:-build-fuzz}
if [ ! -f "$FUZZ_DIR/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DTARSILON_FUZZ=ON -DTARSILON_BUILD_TESTS=OFF -DTARSILON_BUILD_BENCH=OFF \
    "${launcher[@]}" >/dev/null
else
  cmake "$FUZZ_DIR" >/dev/null # picks up targets added since the tree was made
fi
# Without names: every target the tree registered (tarsilon_add_fuzz).
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(grep -v '^$' "$FUZZ_DIR/fuzz-targets.txt")
cmake --build "$FUZZ_DIR" --target "${targets[@]}" -- -j"${TARSILON_FUZZ_JOBS:-4}"
export QT_QPA_PLATFORM=offscreen
# The targets' temporary files go in a folder of their own, removed afterwards.
. tests/support/private-tmpdir.sh
trap private_tmpdir_cleanup EXIT
# Undefined behaviour is reported with the stack that reached it.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# A crashing input is kept under build/artifacts/fuzz/.
artifacts="${TARSILON_BUILD_DIR:-build}/artifacts/fuzz"
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  corpus="$FUZZ_DIR/corpus/$target"
  mkdir -p "$corpus"
  # Committed seeds sit beside the target's source, in fuzz/<Target>/.
  seeds=()
  while IFS= read -r dir; do seeds+=("$dir"); done < <(find engine services platform modules -type d -path "*/fuzz/$target" 2>/dev/null)
  echo "fuzz: $target for ${seconds}s"
  "$FUZZ_DIR/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"
done
