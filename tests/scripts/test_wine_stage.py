"""The Wine stage's decisions (scripts/test-wine.sh) before it builds anything: with apt,
dpkg and wine replaced by stand-ins on PATH, a registry without wine skips the stage and says
so; a wine that is in the registry but cannot be installed, or is installed but does not
start, fails the stage, and apt's or wine's own words are shown."""

import os
import stat
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "test-wine.sh")

# Each stand-in notes its command line in calls.log, then acts on the FAKE_* variables.
STAND_INS = {
    "dpkg-query": 'case " $FAKE_INSTALLED " in *" ${@: -1} "*) printf "install ok installed";; '
                  '*) exit 1;; esac',
    # The candidate, then a version table longer than a pipe holds: a reader that leaves
    # after the candidate line makes the rest of the writing fail, as it can with the real one.
    "apt-cache": 'if [ -n "$FAKE_CANDIDATE" ]; then echo "  Candidate: $FAKE_CANDIDATE"; '
                 'else echo "  Candidate: (none)"; fi; '
                 'for i in $(seq 3000); do echo "     $i~repack 500 http://deb.example/ x/main"; '
                 'done',
    "apt-get": 'if [ "$1" = update ] && [ -n "$FAKE_UPDATE_ERROR" ]; then '
               'echo "$FAKE_UPDATE_ERROR" >&2; exit 100; fi; '
               'if [ "$1" = install ] && [ -n "$FAKE_INSTALL_ERROR" ]; then '
               'echo "$FAKE_INSTALL_ERROR" >&2; exit 100; fi',
    "wine": 'if [ -n "$FAKE_WINE_ERROR" ]; then echo "$FAKE_WINE_ERROR" >&2; exit 1; fi; '
            'echo wine-8.0',
    "wineserver": "true",
    "sudo": '"$@"',
}


class WineStage(unittest.TestCase):
    def run_stage(self, **fake):
        with tempfile.TemporaryDirectory() as bin_dir:
            log = os.path.join(bin_dir, "calls.log")
            for name, body in STAND_INS.items():
                path = os.path.join(bin_dir, name)
                with open(path, "w") as f:
                    f.write('#!/usr/bin/env bash\necho "%s $*" >> "%s"\n%s\n' % (name, log, body))
                os.chmod(path, stat.S_IRWXU)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
            env.update({"FAKE_" + k.upper(): v for k, v in fake.items()})
            result = subprocess.run(["bash", SCRIPT, "/nonexistent/build"], env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=60)
            with open(log) as f:
                calls = f.read().splitlines()
        return result, calls

    def test_registry_without_wine_skips_and_shows_apts_error(self):
        result, calls = self.run_stage(installed="locales", candidate="",
                                       update_error="E: Failed to fetch http://x/InRelease")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("E: Failed to fetch http://x/InRelease", result.stderr)
        self.assertIn("the Windows tests are skipped", result.stdout)
        self.assertIn("apt-get update -qq", calls)
        self.assertFalse([c for c in calls if c.startswith("apt-get install")], calls)

    def test_wine_in_the_registry_that_cannot_be_installed_fails_the_stage(self):
        result, calls = self.run_stage(installed="locales", candidate="8.0~repack-4",
                                       install_error="E: Unable to locate package wine64")
        self.assertEqual(result.returncode, 1)
        self.assertIn("E: Unable to locate package wine64", result.stderr)
        self.assertIn("apt-get install wine wine64 failed (its output is above)", result.stderr)
        self.assertNotIn("skipped", result.stdout + result.stderr)
        self.assertIn("apt-get install -y -qq --no-install-recommends wine wine64", calls)

    def test_installed_wine_that_does_not_start_fails_the_stage(self):
        result, calls = self.run_stage(installed="wine wine64 locales",
                                       wine_error="wine: could not load kernel32.dll")
        self.assertEqual(result.returncode, 1)
        self.assertIn("wine does not start: wine: could not load kernel32.dll", result.stderr)
        self.assertNotIn("skipped", result.stdout + result.stderr)
        self.assertFalse([c for c in calls if c.startswith("apt-get")], calls)


if __name__ == "__main__":
    unittest.main()
