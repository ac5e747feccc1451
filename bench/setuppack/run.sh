#!/bin/sh
# Setup package bench: `bench/setuppack/run.sh [BUILD_DIR]` builds the real package from the build tree
# (stripping, hashing, the gzip tar and the trailer; staging kept in a temporary folder) and prints its
# time and size, then times its self-test (digest of the whole payload) and a full extraction through
# the stub's own steps (copy out, digest, tar -xz) under a PATH of sh, coreutils, tar, gzip and flock.
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$build" --target TarsilonViewer TarsilonSetup Tarsilon_BackendSetup Updater TarsilonExplorerVerb \
    TarsilonVerbPackage TarsilonSetupPackBuilder >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
megabytes() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1000000 }'; }

# The builder is a Qt program: its runtime folder lives in the work folder, not in /tmp.
mkdir -m 0700 "$work/runtime"
start=$(now)
XDG_RUNTIME_DIR=$work/runtime "$build/tools/TarsilonSetupPackBuilder" build --bin "$build/bin" --setup "$build/bin/TarsilonSetup" \
    --backend "$build/bin/Tarsilon_BackendSetup" --manifest "$source/setup/TarsilonSetup/package/installer_manifest.json" \
    --icon "$source/host/Tarsilon/resources/Icon/tarsilon_titlebar.svg" --stub "$build/setup/TarsilonSetupPack/stub/TarsilonSetupPack.sh" \
    --version 1.0.0 --output "$work/Tarsilon-1.0.0.run" --staging "$work/staging"
end=$(now)
package_bytes=$(wc -c <"$work/Tarsilon-1.0.0.run")
staged_bytes=$(du -sb "$work/staging" | cut -f1)
printf 'package build: %s s, package %s MB, staged %s MB\n' "$(elapsed "$start" "$end")" \
    "$(megabytes "$package_bytes")" "$(megabytes "$staged_bytes")"

start=$(now)
"$work/Tarsilon-1.0.0.run" --self-test-package
end=$(now)
printf 'self-test (trailer and payload digest): %s s\n' "$(elapsed "$start" "$end")"

# A normal run without a display: the wizard ends at once, so the time is the stub's own work (runtime
# check, sweep, copy out, digest, tar -xz, runtime copies, removal).
tools=$work/path
mkdir "$tools"
for program in sh tar gzip flock $(sed -n 's|^/usr/bin/||p; s|^/bin/||p' /var/lib/dpkg/info/coreutils.list); do
    target=$(command -v "$program" 2>/dev/null) || continue
    ln -sf "$target" "$tools/$program"
done
mkdir "$work/temp"
start=$(now)
PATH=$tools TMPDIR=$work/temp DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=xcb "$work/Tarsilon-1.0.0.run" >/dev/null 2>&1 || true
end=$(now)
printf 'normal run (copy, digest, extraction, removal; the wizard ends at once without a display): %s s\n' \
    "$(elapsed "$start" "$end")"
