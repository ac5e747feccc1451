#!/usr/bin/env bash
# Builds the streaming tests (the engine's scheduler, the splat plug-in's pool, executor and sources, the
# plug-in over the real engine, the scene bridge's streamed models), the data adapter's tests
# (read-ahead, data-size paths, load transactions, the module's stop) and the module manager's with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), there with the whole viewer
# and the tests that end it (a signal, the window's quit, a lost display), or ThreadSanitizer
# (build-tsan), and runs them. Under ThreadSanitizer it first checks that scripts/tsan.supp still lets
# a race of ours through.
#   scripts/sanitize.sh asan|tsan [ninja arguments, e.g. -j3]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case "$kind" in
  asan) sanitizers=address,undefined ;;
  tsan) sanitizers=thread ;;
  *) echo "usage: $0 asan|tsan [ninja arguments]" >&2; exit 2 ;;
esac
shift
dir=build-$kind
tests=(HexarStreamingTests RadianceLoaderPlyTests RadianceLoaderTreeTests RadianceLoaderPluginTests SourceRouterTests
  SourceRouterBusTests SourceRouterReadAheadTests ZornaModuleTests SceneBridgeStreamLifecycleTests SceneBridgeStreamedModelTests)
# The splat plug-in's worker pool, optimised and (its waits) unoptimised.
tests+=(RadianceLoaderPoolTests RadianceLoaderPoolWaitTests)
# The viewer's ends (the whole viewer built): under TSan its xcb threads report races inside uninstrumented libraries.
if [ "$kind" = asan ]; then tests+=(TarsilonHostProcessTests RoadSignalTests ViewerEndTests); fi
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DTARSILON_SANITIZE=$sanitizers -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined
fi
targets=("${tests[@]}")
if [ "$kind" = tsan ]; then
  targets+=(TsanCanary)
fi
TARSILON_BUILD_DIR=$dir scripts/build.sh "$@" "${targets[@]}"
# Mesa and fontconfig keep allocations until exit; leaks are not what these runs look for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1 suppressions=\"$PWD/scripts/tsan.supp\"}
if [ "$kind" = tsan ]; then
  # The suppressions must still let through a race of ours where one side runs under Qt's event loop or
  # under a spdlog logger's frames.
  for canary in qt:writeFromTimerSlot spdlog:writeFromSink; do
    report=$("$dir/tests/TsanCanary" "${canary%%:*}" 2>&1 || true)
    if ! grep -q "ThreadSanitizer: data race" <<<"$report" || ! grep -q "${canary#*:}" <<<"$report"; then
      echo "$report" >&2
      echo "scripts/tsan.supp hides the deliberate ${canary%%:*} race of tests/tsan-canary" >&2
      exit 1
    fi
  done
fi
regex=$(IFS='|'; echo "${tests[*]}")
cd "$dir" && ctest -R "^($regex)\$" --output-on-failure
