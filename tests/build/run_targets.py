"""Checks that scripts/run.sh builds no test program: lists every target that its build step
(`cmake --build <tree> --target <its targets>`) would make, up to date or not, and fails when
one of them is defined under tests/ or bench/ or is a test-only library (a fake, a fuzz target).

    python3 run_targets.py BUILD_DIR RUN_SCRIPT

The targets are the ones run.sh lists in `program_targets=(...)`, which its one build line
builds. Knows the Unix Makefiles generator (a dry run prints "Built target" for each target
of the build) and Ninja (`-t commands` lists the whole build). Standard library only.
"""

import os
import re
import subprocess
import sys

# Names of targets that only the tests use, wherever they are defined.
TEST_ONLY = re.compile(r"(^|_)(test|tests|fake|fuzz|bench|gtest|gmock)(_|$)")


def fail(message):
    print("run_targets: " + message)
    sys.exit(1)


def run_script_targets(path):
    with open(path) as f:
        text = f.read()
    lists = re.findall(r"^program_targets=\(([^)]*)\)", text, re.M)
    if len(lists) != 1:
        fail("%s should set program_targets=(...) once, found %d" % (path, len(lists)))
    builds = [line.strip() for line in text.splitlines() if re.match(r"\s*cmake --build\b", line)]
    if builds != ['cmake --build build -j"$(nproc)" --target "${program_targets[@]}"']:
        fail("%s should build only its program_targets, with one line; it has %r" % (path, builds))
    return lists[0].split()


def generator(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_GENERATOR:INTERNAL="):
                return line.split("=", 1)[1].strip()
    fail("no generator in %s/CMakeCache.txt" % build)


def built_targets(build, targets):
    """Every target that building `targets` makes, whether or not it is up to date."""
    gen = generator(build)
    if gen == "Unix Makefiles":
        # A dry run: the recursive makes still run (dry too), and each target's last step,
        # which prints "Built target <name>", is listed; nothing is built or configured.
        out = subprocess.run(["cmake", "--build", build, "--target", *targets, "--", "-n"],
                             capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            fail("the dry run failed:\n" + "\n".join((out.stdout + out.stderr).splitlines()[-20:]))
        return set(re.findall(r"Built target ([A-Za-z0-9_.+-]+)", out.stdout))
    if gen == "Ninja":
        out = subprocess.run(["ninja", "-C", build, "-t", "commands", *targets],
                             capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            fail("ninja -t commands failed:\n" + "\n".join((out.stdout + out.stderr).splitlines()[-20:]))
        return set(re.findall(r"CMakeFiles/([A-Za-z0-9_.+-]+)\.dir/", out.stdout))
    fail("this check knows the Unix Makefiles and Ninja generators, not %s" % gen)


def targets_defined_under(build, folders):
    """The targets with a CMakeFiles/<name>.dir folder under build/<folder>: those defined in
    the sources' folder of that name."""
    found = set()
    for folder in folders:
        for root, dirs, _ in os.walk(os.path.join(build, folder)):
            if os.path.basename(root) == "CMakeFiles":
                found.update(d[:-4] for d in dirs if d.endswith(".dir"))
    return found


def main():
    build, script = sys.argv[1], sys.argv[2]
    wanted = run_script_targets(script)
    made = built_targets(build, wanted)
    missing = [t for t in wanted if t not in made]
    if missing:
        fail("the build of %s does not list %s: the check cannot see what it makes" % (wanted, missing))
    test_targets = targets_defined_under(build, ["tests", "bench"])
    if not any(t.startswith("vellorin_test_") for t in test_targets):
        fail("found no test program in %s to check against: configure it with the tests" % build)
    wrong = sorted(made & test_targets | {t for t in made if TEST_ONLY.search(t)})
    if wrong:
        fail("scripts/run.sh's build would make test targets: %s" % ", ".join(wrong))
    print("run_targets: %s make %d targets, none of the %d test targets: %s"
          % (" ".join(wanted), len(made), len(test_targets), ", ".join(sorted(made))))


if __name__ == "__main__":
    main()
