#!/usr/bin/env python3
"""The test wrappers give each test command a temporary folder of its own and remove it afterwards:
after a normal end, a failure, and a SIGKILL to the wrapper's whole process tree (ctest's timeout); every
command the build registers with ctest, fixtures included, starts in one of them.
Arguments: the source tree, the build tree, ctest."""
import json
import os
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


class PrivateTmpdir(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp()
        self.env = dict(os.environ, TMPDIR=self.base)
        self.env.pop("TARSILON_TEST_TMPDIR", None)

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
        wrapper = subprocess.Popen([DISPLAY, "sh", "-c", PROBE + "echo ready; sleep 300"], env=self.env,
                                   stdout=subprocess.PIPE, text=True, start_new_session=True)
        try:
            tmpdir = wrapper.stdout.readline().strip()
            for _ in range(2):
                wrapper.stdout.readline()
            self.assertTrue(os.path.isfile(tmpdir + "/tarsilon-test-x/home/left"))
            self.assertTrue(stat.S_ISDIR(os.stat(tmpdir).st_mode))
            os.killpg(wrapper.pid, signal.SIGKILL)
            wrapper.wait(30)
        finally:
            wrapper.stdout.close()
            if wrapper.poll() is None:
                os.killpg(wrapper.pid, signal.SIGKILL)
        self.assertEqual(self.wait_for_empty_base(), [])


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
