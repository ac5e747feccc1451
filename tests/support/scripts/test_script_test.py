#!/usr/bin/env python3
"""scripts/test.sh run against a stand-in build and ctest in a folder of this test's: the run keeps its temporary
files in a private folder of its own, gone afterwards, below which no test command's folder is longer than
without it; what a test command leaves there (a hidden entry too) and Qt's own runtime folder made under a name
of the run's accounts are listed and fail a strict run, while what other programs add to the machine's temporary
folder meanwhile is not listed. Arguments: the source tree, the tree remover."""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1)
REMOVER = sys.argv.pop(1)
SUPPORT = os.path.join(SOURCE, "tests", "support")

# ctest as the run sees it: a test command that records its folder; one killed with its whole tree at its
# timeout, whose wrapper's watcher is held (stopped) until the test script has that folder open (waits for it)
# or the folder is gone; a test command that leaves an entry beside its folder (as root, also beside the one it
# hands another account) and one that makes Qt's runtime
# folder under this account's name (LEAVE set); other programs adding to the machine's temporary folder
# meanwhile; and a program that passed on retry with a skipped case.
CTEST = r"""#!/bin/sh
set -eu
junit=""
while [ $# -gt 0 ]; do
  [ "$1" = --output-junit ] && junit=$2
  shift
done
"$SUPPORT/run-in-private-tmpdir.sh" sh -c \
  'printf "%s\n%s\n" "$TMPDIR" "$(stat -c %a "$(dirname "$TMPDIR")")" >"$1"' sh "$SCRATCH/wrapped"
mkfifo "$SCRATCH/ready"
setsid "$SUPPORT/run-in-private-tmpdir.sh" sh -c 'echo "$TMPDIR" >"$1"; exec sleep 300' sh "$SCRATCH/ready" &
killed=$!
read -r folder <"$SCRATCH/ready"
# The watcher once it runs in a session of its own (its shell, no longer setsid), out of reach of the kill.
until watcher=$(pgrep -f "^sh -c .* private-tmpdir-watch $killed "); do sleep 0.01; done
echo "$watcher" >"$SCRATCH/watcher"
kill -STOP $watcher
kill -KILL "-$killed"
wait "$killed" || true
# Whether the test script or a process it started has the folder open. Found by descent from the script,
# not by session: in a pid namespace entered by a process of another session, every session id reads 0.
script=$(cat "$SCRATCH/script")
(
  held=""
  while [ -z "$held" ] && [ -d "$folder" ]; do
    family=$script
    next=$script
    while next=$(pgrep -d, -P "$next"); do family="$family,$next"; done
    for process in $(echo "$family" | tr , ' '); do
      for fd in /proc/"$process"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$folder" ] && held=1
      done
    done
    [ -n "$held" ] || sleep 0.05
  done
  kill -CONT $watcher
) </dev/null >/dev/null 2>&1 &
mkdir "$OTHER/runtime-x" "$OTHER/tarsilon-0" "$OTHER/tarsilon-run-abc123" "$OTHER/.other" \
  "$FAKE_ROOT/tmp/runtime-x" "$FAKE_ROOT/runtime-x"
touch "$OTHER/ccAbCdEf.s"
if [ -n "${LEAVE:-}" ]; then
  "$SUPPORT/run-in-private-tmpdir.sh" sh -c 'touch "$(dirname "$TMPDIR")/.x"'
  if [ "$(id -u)" -eq 0 ]; then
    "$SUPPORT/run-in-private-tmpdir.sh" sh -c 'touch "$(dirname "$TARSILON_TEST_PASSABLE_DIR")/.y"'
  fi
  "$SUPPORT/run-in-private-tmpdir.sh" sh -c 'mkdir "$1/tmp/runtime-$(id -un)"' sh "$FAKE_ROOT"
fi
echo "1/2 Test #1: Flaky ..............***Failed    0.01 sec"
echo "2/2 Test #1: Flaky ..............   Passed    0.01 sec"
cat >"$junit" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="t" tests="1"><testcase name="Flaky" status="run"><system-out>[ RUN      ] S.C
/s.cpp:1: Skipped
why

[  SKIPPED ] S.C (0 ms)
</system-out></testcase></testsuite>
EOF
"""

OTHERS = {"runtime-x", "tarsilon-0", "tarsilon-run-abc123", ".other", "ccAbCdEf.s"}


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class TestScriptFolder(unittest.TestCase):
    def run_script(self, leave, strict):
        base = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", base])
        self.addCleanup(self.release_watcher, base)
        tree, scratch = os.path.join(base, "tree"), os.path.join(base, "scratch")
        other, root = os.path.join(base, "tmp"), os.path.join(base, "root")
        for folder in (scratch, other, os.path.join(root, "tmp")):
            os.makedirs(folder)
        me = pwd.getpwuid(os.geteuid()).pw_name
        # Qt's folder of this account at the root from before the run.
        os.mkdir(os.path.join(root, "runtime-" + me))
        for name in ("bootstrap.sh", "build.sh", "fuzz.sh"):
            write(os.path.join(tree, "scripts", name), "#!/bin/sh\nexit 0\n", 0o755)
        for name in ("test.sh", "skipped-tests.py"):
            shutil.copy(os.path.join(SOURCE, "scripts", name), os.path.join(tree, "scripts", name))
        write(os.path.join(tree, "build", "CMakeCache.txt"),
              f"TARSILON_SETUP_SCRIPT_DIR:INTERNAL={os.path.dirname(REMOVER)}\n")
        write(os.path.join(base, "bin", "ctest"), CTEST, 0o755)
        env = dict(os.environ, TMPDIR=other, PATH=os.path.join(base, "bin") + ":" + os.environ["PATH"],
                   SUPPORT=SUPPORT, SCRATCH=scratch, OTHER=other, FAKE_ROOT=root, TARSILON_TEST_FALLBACK_ROOT=root)
        for name in ("TARSILON_TEST_TMPDIR", "TARSILON_SUITE_TMPDIR", "CI", "LEAVE"):
            env.pop(name, None)
        if leave:
            env["LEAVE"] = "1"
        if strict:
            env["CI"] = "true"
        # The script's pid, for the stand-in ctest to tell its processes.
        run = subprocess.run(["sh", "-c", 'echo $$ >"$SCRATCH/script" && exec "$0"',
                              os.path.join(tree, "scripts", "test.sh")],
                             env=env, capture_output=True, text=True, timeout=120)
        return run, other, root, scratch, me

    @staticmethod
    def release_watcher(base):
        # Where the script did not wait for the held watcher (a fault), it is let go here.
        try:
            with open(os.path.join(base, "scratch", "watcher")) as f:
                pids = [int(pid) for pid in f.read().split()]
            for pid in pids:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if b"private-tmpdir-watch" in f.read():
                        os.kill(pid, signal.SIGCONT)
        except (OSError, ValueError):
            pass

    def test_lists_what_the_run_left_and_nothing_else(self):
        for leave, strict, code in ((False, True, 0), (True, True, 1), (True, False, 0)):
            with self.subTest(leave=leave, strict=strict):
                run, other, root, scratch, me = self.run_script(leave, strict)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                listed = [line.rsplit(": ", 1)[1].split() for line in run.stderr.splitlines()
                          if line.startswith("test.sh: ")]
                expected = [[".x"], [os.path.join(root, "tmp", "runtime-" + me)]] if leave else []
                if leave and os.geteuid() == 0:
                    # As root, what another account must reach lies in the run's folder in /tmp.
                    passable = [entry for entry in listed[0] if entry != ".x"]
                    self.assertEqual(len(passable), 1, run.stderr)
                    self.assertRegex(passable[0], "^" + os.path.join(root, "tmp", r"tarsilon-pass\.[^/]+/\.y$"))
                    listed[0].remove(passable[0])
                self.assertEqual(listed, expected, run.stderr)
                self.assertEqual(run.stdout.splitlines()[-2:], ["passed on retry: Flaky", "skipped: Flaky.S.C (why)"])
                # The run's folder, with the wrapped commands' folders, is gone; the others' entries stay.
                self.assertEqual(set(os.listdir(other)), OTHERS)
                with open(os.path.join(scratch, "wrapped")) as f:
                    tmpdir, mode = f.read().split()
                run_folder = os.path.dirname(tmpdir)
                self.assertEqual(os.path.dirname(run_folder), os.path.realpath(other))
                self.assertTrue(os.path.basename(run_folder).startswith("tarsilon."), run_folder)
                self.assertEqual(mode, "700")
                self.assertEqual(len(tmpdir), len(os.path.realpath(other) + "/tarsilon-run-XXXXXX"))
                self.assertEqual(sorted(os.listdir(root)), sorted(["tmp", "runtime-x", "runtime-" + me]))
                self.assertEqual([name for name in os.listdir(os.path.join(root, "tmp"))
                                  if name.startswith("tarsilon-pass")], [])


if __name__ == "__main__":
    unittest.main()
