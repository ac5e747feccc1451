#!/usr/bin/env python3
"""The test wrappers give each test command a temporary folder of its own and remove it afterwards:
after a normal end, a failure, and a SIGKILL to the wrapper's whole process tree (ctest's timeout); every
command the build registers with ctest, fixtures included, starts in one of them.
Arguments: the source tree, the build tree, ctest."""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

SUPPORT = os.path.join(sys.argv.pop(1), "tests", "support")
BUILD = sys.argv.pop(1)
CTEST = sys.argv.pop(1)
DISPLAY = os.path.join(SUPPORT, "run-on-display.sh")
PLAIN = os.path.join(SUPPORT, "run-in-private-tmpdir.sh")
WRAPPERS = [DISPLAY, PLAIN, os.path.join(SUPPORT, "run-with-keyring.sh")]

# Prints the folders it was given and leaves files behind in them, as a killed helper would.
PROBE = ('echo "$TMPDIR"; echo "$XDG_RUNTIME_DIR"; mkdir -p "$TMPDIR/tarsilon-test-x/home"; '
         'touch "$TMPDIR/tarsilon-test-x/home/left" "$XDG_RUNTIME_DIR/sock"; ')


def kill_wrapped(probe, count, env, check):
    """Starts `probe` in the display wrapper, reads the `count` lines it prints while its folders exist, lets
    `check` look at them, and kills the wrapper's whole tree (as ctest does at a timeout); the lines."""
    wrapper = subprocess.Popen([DISPLAY, "sh", "-c", probe + "echo ready; sleep 300"], env=env,
                               stdout=subprocess.PIPE, text=True, start_new_session=True)
    try:
        lines = [wrapper.stdout.readline().strip() for _ in range(count)]
        check(lines)
        os.killpg(wrapper.pid, signal.SIGKILL)
        wrapper.wait(30)
    finally:
        wrapper.stdout.close()
        if wrapper.poll() is None:
            os.killpg(wrapper.pid, signal.SIGKILL)
    return lines


class PrivateTmpdir(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp()
        self.env = dict(os.environ, TMPDIR=self.base)
        self.env.pop("TARSILON_TEST_TMPDIR", None)
        self.env.pop("TARSILON_SUITE_PASSABLE_DIR", None)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.base])

    def left(self):
        return sorted(os.listdir(self.base))

    def wait_for_empty_base(self, seconds=10):
        deadline = time.monotonic() + seconds
        while self.left() and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.left()

    def test_own_folders_removed_after_success_and_failure(self):
        for wrapper, code in ((DISPLAY, 0), (DISPLAY, 3), (PLAIN, 0), (PLAIN, 3)):
            with self.subTest(wrapper=os.path.basename(wrapper), code=code):
                run = subprocess.run([wrapper, "sh", "-c", PROBE + f"exit {code}"], env=self.env,
                                     capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode, code, run.stderr)
                tmpdir, runtime = run.stdout.split()[:2]
                self.assertEqual(os.path.dirname(tmpdir), os.path.realpath(self.base))
                self.assertEqual(runtime, tmpdir + "/runtime")
                self.assertEqual(self.left(), [])

    def test_runtime_folder_is_private_and_nested_wrappers_share_the_folder(self):
        inner = PROBE + 'stat -c %a "$XDG_RUNTIME_DIR"'
        run = subprocess.run([DISPLAY, DISPLAY, "sh", "-c", inner], env=self.env, capture_output=True,
                             text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        tmpdir, runtime, mode = run.stdout.split()[:3]
        self.assertEqual(mode, "700")
        self.assertEqual(len(self.left()), 0)
        self.assertEqual(os.path.dirname(tmpdir), os.path.realpath(self.base))

    def test_folder_removed_after_the_wrapper_tree_is_killed(self):
        tmpdir = kill_wrapped(PROBE, 3, self.env, lambda lines: self.assertTrue(
            os.path.isfile(lines[0] + "/tarsilon-test-x/home/left") and stat.S_ISDIR(os.stat(lines[0]).st_mode), lines))[0]
        self.assertTrue(tmpdir)
        self.assertEqual(self.wait_for_empty_base(), [])


class PassableFolder(unittest.TestCase):
    """What a test hands to another account goes below TARSILON_TEST_PASSABLE_DIR (tests/support/OtherAccount.h):
    the run's folder where that account can reach it; as root below a private TMPDIR, a folder of the run's own
    in the machine's temporary folder, which goes with the run's folder, also after a kill."""

    OTHER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
    PROBE = ('echo "$TARSILON_TEST_TMPDIR"; echo "$TARSILON_TEST_PASSABLE_DIR"; stat -c "%a %u" "$TARSILON_TEST_PASSABLE_DIR"; '
             'if [ "$(id -u)" -ne 0 ] || ' + " ".join(OTHER) + ' test -x "$TARSILON_TEST_PASSABLE_DIR"; then '
             'echo reachable; else echo closed; fi; ')

    def setUp(self):
        if os.geteuid() == 0 and not shutil.which("setpriv"):
            self.skipTest("setpriv is missing: no child can be started as another account")
        self.base = tempfile.mkdtemp()
        # The machine's /tmp, as the wrappers see it: a sticky folder of this test's own, where the other
        # account reaches (the test command's passable folder when it has one).
        self.fallback = tempfile.mkdtemp(dir=os.environ.get("TARSILON_TEST_PASSABLE_DIR") or "/tmp")
        os.chmod(self.fallback, 0o711)
        os.mkdir(self.fallback + "/tmp")
        os.chmod(self.fallback + "/tmp", 0o1777)
        self.env = dict(os.environ, TMPDIR=self.base, TARSILON_TEST_FALLBACK_ROOT=self.fallback)
        for name in ("TARSILON_TEST_TMPDIR", "TARSILON_TEST_PASSABLE_DIR", "TARSILON_SUITE_PASSABLE_DIR"):
            self.env.pop(name, None)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.base, self.fallback])

    # Whether, as root, the other account cannot pass the temporary folder given to the wrappers.
    def closed(self):
        return os.geteuid() == 0 and subprocess.run(self.OTHER + ["test", "-x", self.base]).returncode != 0

    def test_the_runs_folder_where_the_account_reaches_it_else_one_outside_that_goes_with_it(self):
        for mode in (0o1777, 0o700):
            os.chmod(self.base, mode)
            outside = self.closed()
            for wrapper, code in ((PLAIN, 0), (PLAIN, 3), (DISPLAY, 0)):
                with self.subTest(mode=oct(mode), wrapper=os.path.basename(wrapper), code=code):
                    run = subprocess.run([wrapper, "sh", "-c", self.PROBE + f"exit {code}"], env=self.env,
                                         capture_output=True, text=True, timeout=120)
                    self.assertEqual(run.returncode, code, run.stderr)
                    tmpdir, passable, mode_owner, reach = run.stdout.split("\n")[:4]
                    self.assertEqual(os.path.dirname(tmpdir), os.path.realpath(self.base))
                    self.assertEqual(reach, "reachable")
                    self.assertEqual(mode_owner, f"711 {os.geteuid()}")
                    if outside:
                        self.assertEqual(os.path.dirname(passable), self.fallback + "/tmp")
                        self.assertTrue(os.path.basename(passable).startswith("tarsilon-pass-"), passable)
                    else:
                        self.assertEqual(passable, tmpdir)
                    self.assertFalse(os.path.exists(passable))
                    self.assertEqual(os.listdir(self.base), [])

    def killed_wrapper(self, env):
        return kill_wrapped(self.PROBE, 5, env, lambda lines: self.assertTrue(os.path.isdir(lines[1]), lines))

    # The watcher removes the folders once the tree is gone: a bound on that wait, not a time it takes.
    @staticmethod
    def wait_until(condition, seconds=30):
        deadline = time.monotonic() + seconds
        while not condition() and time.monotonic() < deadline:
            time.sleep(0.1)
        return condition()

    def test_the_test_scripts_passable_folder_holds_each_commands_own(self):
        # scripts/test.sh gives the whole run one (TARSILON_SUITE_PASSABLE_DIR); a command's goes below it, and
        # goes with the command, also after a kill.
        suite = tempfile.mkdtemp(dir=self.base)
        os.chmod(suite, 0o711)
        env = dict(self.env, TARSILON_SUITE_PASSABLE_DIR=suite)
        run = subprocess.run([PLAIN, "sh", "-c", self.PROBE], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        passable, mode_owner = run.stdout.split("\n")[1:3]
        self.assertEqual(os.path.dirname(passable), suite)
        self.assertEqual(mode_owner, f"711 {os.geteuid()}")
        self.assertEqual(os.listdir(suite), [])
        lines = self.killed_wrapper(env)
        self.assertEqual(os.path.dirname(lines[1]), suite, lines)
        self.assertTrue(self.wait_until(lambda: not os.listdir(suite)), os.listdir(suite))

    def test_the_folder_outside_goes_after_the_wrapper_tree_is_killed(self):
        os.chmod(self.base, 0o700)
        if not self.closed():
            self.skipTest("not root: another account is this user, and no folder is made outside")
        lines = self.killed_wrapper(self.env)
        passable = lines[1]
        self.assertTrue(passable.startswith(self.fallback + "/tmp/tarsilon-pass-"), lines)
        self.assertTrue(self.wait_until(lambda: not os.path.exists(passable)), passable)


class RegisteredTests(unittest.TestCase):
    def test_every_command_starts_in_a_wrapper(self):
        listing = subprocess.run([CTEST, "--show-only=json-v1"], cwd=BUILD, capture_output=True, text=True,
                                 timeout=120)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        tests = json.loads(listing.stdout)["tests"]
        self.assertTrue(tests)
        outside = []
        for test in tests:
            command = list(test.get("command") or [])
            # "env NAME=value ... wrapper ...": the variables come first.
            if command and os.path.basename(command[0]) == "env":
                command.pop(0)
                while command and "=" in command[0] and not command[0].startswith("/"):
                    command.pop(0)
            if not command or command[0] not in WRAPPERS:
                outside.append(f"{test['name']}: {' '.join(command[:2]) or 'no command'}")
        self.assertEqual(outside, [])


if __name__ == "__main__":
    unittest.main()
