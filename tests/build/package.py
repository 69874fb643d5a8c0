"""Checks the Debian package that `cpack -G DEB` makes from a built tree: its name, version and
architecture, that it depends on the package of every library its programs are linked against
and of those the program opens when it runs, that it holds exactly the installed files under
/usr, stripped, and that its desktop entry starts /usr/bin/vellorin.

    python3 package.py BUILD_DIR

The package is made in a temporary folder. Standard library only.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None

# What the program opens with dlopen when it runs (src/platform/linux/http.cpp): the package
# of each must be among the dependencies, though no ELF file names it.
OPENED_AT_RUN_TIME = ["libcurl.so.4", "libcrypto.so.3"]

FILES = {
    "usr/bin/vellorin",
    "usr/lib/vellorin/web-process/libvellorin-page.so",
    "usr/share/applications/vellorin.desktop",
    "usr/share/metainfo/com.quorlet.vellorin.metainfo.xml",
    "usr/share/icons/hicolor/32x32/apps/vellorin.png",
    "usr/share/icons/hicolor/128x128/apps/vellorin.png",
    "usr/share/icons/hicolor/256x256/apps/vellorin.png",
    "usr/share/icons/hicolor/scalable/apps/vellorin.svg",
}
ELF_FILES = ["usr/bin/vellorin", "usr/lib/vellorin/web-process/libvellorin-page.so"]


def run(*argv, **kw):
    done = subprocess.run(list(argv), capture_output=True, text=True, timeout=300, **kw)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(argv), done.returncode, done.stdout + done.stderr))
    return done.stdout


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("no CMAKE_PROJECT_VERSION in %s/CMakeCache.txt" % BUILD)


def package_of_library(soname):
    """The Debian package (without its architecture) that holds the library of this machine's
    architecture that the dynamic loader finds for `soname`."""
    multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
    for line in run("/sbin/ldconfig", "-p").splitlines():
        m = re.match(r"\s*(\S+) \(.*\) => (\S+)$", line)
        if not m or m.group(1) != soname or "/%s/" % multiarch not in m.group(2):
            continue
        # dpkg knows the path as the package has it: /lib/... or /usr/lib/... (merged /usr).
        path = m.group(2)
        for candidate in (path, path[4:] if path.startswith("/usr/") else "/usr" + path):
            done = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
            if done.returncode == 0:
                return done.stdout.split(":", 1)[0].strip()
    raise AssertionError("no installed package holds %s" % soname)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vellorin-package-")
        run("cpack", "-G", "DEB", "-B", cls.work, "--config", os.path.join(BUILD, "CPackConfig.cmake"))
        debs = [f for f in os.listdir(cls.work) if f.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError("cpack made %r" % debs)
        cls.deb = os.path.join(cls.work, debs[0])
        cls.tree = os.path.join(cls.work, "tree")
        run("dpkg-deb", "-x", cls.deb, cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).strip()

    def test_name_version_and_architecture(self):
        arch = run("dpkg", "--print-architecture").strip()
        version = project_version()
        self.assertEqual(os.path.basename(self.deb), "vellorin_%s_%s.deb" % (version, arch))
        self.assertEqual((self.field("Package"), self.field("Version"), self.field("Architecture")),
                         ("vellorin", version, arch))

    def test_it_depends_on_every_library_it_needs(self):
        depends = {re.split(r"[ (]", d.strip(), maxsplit=1)[0] for d in self.field("Depends").split(",")}
        needed = set(OPENED_AT_RUN_TIME)
        for elf in ELF_FILES:
            dynamic = run("readelf", "-d", os.path.join(self.tree, elf))
            needed.update(re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic))
        self.assertIn("libwebkit2gtk-4.1.so.0", needed)
        missing = {}
        for soname in sorted(needed):
            package = package_of_library(soname)
            if package not in depends:
                missing[soname] = package
        self.assertEqual(missing, {}, "Depends: %s" % self.field("Depends"))

    def test_it_holds_the_installed_files_stripped(self):
        listed = run("dpkg-deb", "-c", self.deb).splitlines()
        files = {line.split()[5].lstrip("./") for line in listed if not line.startswith("d")}
        self.assertEqual(files, FILES)
        for elf in ELF_FILES:
            with self.subTest(elf=elf):
                sections = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", run("readelf", "-S", "-W", os.path.join(self.tree, elf)), re.M)
                self.assertIn(".text", sections)
                self.assertEqual([s for s in sections if s == ".symtab" or s.startswith(".debug")], [])
        program = os.path.join(self.tree, "usr/bin/vellorin")
        self.assertTrue(os.access(program, os.X_OK))
        # The stripped program still runs (its options need no display).
        done = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, VELLORIN_INSTANCE_NAME="vellorin-package-check"))
        self.assertEqual((done.returncode, done.stdout), (0, "vellorin %s\n" % project_version()))

    def test_its_desktop_entry_starts_the_packaged_program(self):
        with open(os.path.join(self.tree, "usr/share/applications/vellorin.desktop")) as f:
            entry = f.read()
        self.assertIn("\nExec=/usr/bin/vellorin\n", entry)
        self.assertNotIn(self.work, entry)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
