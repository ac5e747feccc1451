#!/usr/bin/env bash
# Configures once (Ninja, ccache, clang where installed, RelWithDebInfo) into build/ and builds. Extra
# arguments go to ninja.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TARSILON_BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # clang (installed by bootstrap.sh) compiles this tree in three quarters of GCC's time; CXX chooses
  # another compiler.
  compilers=()
  if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null 2>&1; then
    compilers=(-DCMAKE_CXX_COMPILER=clang++)
  fi
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${TARSILON_BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" \
    "${compilers[@]}" ${TARSILON_CMAKE_ARGS:-}
fi
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Paths are hashed relative to the checkout, so a clone in another folder reuses the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# The compiler allocates a few hundred megabytes per batch; with huge pages behind malloc it spends less
# time in page faults (a cold build about 7 % faster). glibc versions without the tunable ignore it.
export GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.malloc.hugetlb=1}
# Lets the cache take sources compiled with a precompiled header.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
cmake --build "$BUILD_DIR" -- "$@"
