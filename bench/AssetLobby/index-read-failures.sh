#!/bin/sh
# The resource index through failing reads, as a user meets it: the viewer (the build's host and modules
# with the road probe) opens the sample, so the index holds its recent entry; then it starts twice without
# a file while strace makes every read of the index from the 8th on fail (EIO, then ENOMEM); then it starts
# once more as usual. For each start it prints whether the viewer could open the index, the recent entries
# the index holds afterwards, the files set aside as damaged, whether the index file is unchanged, and the
# home page as the screen showed it 4 s after the start (a PNG kept in ARTIFACTS, build/artifacts by default).
# Exits 1 when the index was set aside or changed by a failing start, or the entry is gone on the last one.
#   bench/AssetLobby/index-read-failures.sh [BUILD_DIR]
# Needs strace and python3 (the index is read with python's sqlite3, read-only).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/probe-viewer.sh"
build=$(cd "${1:-build}" && pwd)
probe_viewer_on_display "$here/index-read-failures.sh" "$here/../.."
if ! command -v strace >/dev/null 2>&1; then
  echo "index-read-failures: strace is not installed (scripts/bootstrap.sh installs it)" >&2
  exit 2
fi
sample=$(cd "$here/../.." && pwd)/samples/tarsilon-sample.ply
artifacts=${ARTIFACTS:-$build/artifacts}
mkdir -p "$artifacts"

probe_viewer_setup

home=$work/home
probe_viewer_home "$home"
index=$home/none # found after the first start

# entries: the recent entries the index holds (read-only), "-" when it cannot be read.
entries() {
  python3 - "$index" <<'EOF' 2>/dev/null || echo -
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
print(db.execute("SELECT count(*) FROM recent_entries WHERE state = 'Active'").fetchone()[0])
EOF
}
aside() { find "$home" -name 'resource-index.db.damaged*' | wc -l; }
digest() { sha256sum "$index" 2>/dev/null | cut -d' ' -f1; }
# Conditions a start waits for (60 s at most): the sample opened and recorded, the home page shown.
recorded() { grep -q '^succeeded' "$report" && index=$(find "$home" -name resource-index.db | head -n 1) && [ "$(entries)" = 1 ]; }
shown() { grep -q '^scrim-before' "$report"; }

# run NAME CONDITION COMMAND...: starts the viewer (under strace when COMMAND starts with it), waits for
# CONDITION, then ends it with SIGTERM, as a logout does.
run() {
  name=$1 condition=$2
  shift 2
  report=$work/report-$name
  : >"$report"
  find "$home" -type d -name Logs -prune -exec rm -rf {} +
  probe_viewer_env "$home" TARSILON_TEST_ROAD_REPORT="$report" TARSILON_TEST_ROAD_SCRIM="$work/shot-$name-" \
    "$@" >"$work/log-$name" 2>&1 &
  viewer=$!
  waited=0
  while kill -0 "$viewer" 2>/dev/null && ! $condition && [ $waited -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  # Under strace the viewer is strace's child: it gets the signal, strace ends with it.
  target=$viewer
  children=$(cat "/proc/$viewer/task/$viewer/children" 2>/dev/null || true)
  [ -n "$children" ] && [ "$1" = strace ] && target=${children%% *}
  kill -TERM "$target" 2>/dev/null || true
  code=0
  wait "$viewer" || code=$?
  viewer=""
  shot=$(grep -m1 '^scrim-before' "$report" | awk -F'\t' '{ print $NF }')
  if [ -n "$shot" ] && [ -f "$shot" ]; then
    cp "$shot" "$artifacts/index-read-failures-$name.png"
    shot=$artifacts/index-read-failures-$name.png
  else
    shot=-
  fi
  # What the viewer logged: its output and its application log.
  find "$home" -path '*/Logs/*' -type f -exec cat {} + >>"$work/log-$name" 2>/dev/null || true
  opened=yes
  grep -q 'Failed to initialize ResourceIndex' "$work/log-$name" && opened=no
  file=-
  if [ "$before" != - ]; then
    file=same
    [ "$(digest)" = "$before" ] || file=changed changed=1
  fi
  printf '%-14s %5s %9s %8s %5s %9s %s\n' "$name" "$code" "$opened" "$(entries)" "$(aside)" "$file" "$shot"
  grep -h -m1 -o 'Failed to initialize ResourceIndex.*' "$work/log-$name" | cut -c1-240 | sed 's/^/    /' || true
}

printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %5s %9s %8s %5s %9s %s\n' start exit index-ok entries aside file home-page
before=- changed=0
run open-sample recorded "$app/Tarsilon" "$sample"
before=$(digest) changed=0
first=$(entries)
for error in EIO ENOMEM; do
  run "reads-$error" shown strace -f -qq -o /dev/null -e trace=pread64 \
    -e inject=pread64:error=$error:when=8+ -P "$index" "$app/Tarsilon"
done
failing_changed=$changed
run plain-start shown "$app/Tarsilon"
last=$(entries)

if [ "$first" != 1 ] || [ "$last" != 1 ] || [ "$(aside)" != 0 ] || [ "$failing_changed" != 0 ]; then
  echo "FAILED: the recent entry was not kept through the failing reads"
  exit 1
fi
echo "kept: the entry recorded by the first start is listed on the last one"
