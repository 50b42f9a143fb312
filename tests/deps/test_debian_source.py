"""cmake/debian_source.cmake as the Win32 build uses it: the source package of the installed -dev
package's version is fetched once into the cache, unpacked with Debian's patches, and used from
there afterwards without apt; a package that is not installed, or an apt without deb-src entries,
fails configure with the reason and leaves no folder in the cache.

CTest gives the settings through the environment:

  PAGEOUT_CMAKE          the cmake program
  PAGEOUT_DEBIAN_SOURCE  cmake/debian_source.cmake
"""

import os
import subprocess
import tempfile
import unittest

CMAKE = os.environ.get("PAGEOUT_CMAKE", "cmake")
MODULE = os.environ.get("PAGEOUT_DEBIAN_SOURCE", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "debian_source.cmake"))
# A small source package that the full test run installs.
PACKAGE = "libutf8proc-dev"


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${source:Package} ${source:Version}", package],
                          capture_output=True, text=True, check=True).stdout.split()


class DebianSource(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.cache = os.path.join(self.folder.name, "cache")
        self.script = os.path.join(self.folder.name, "probe.cmake")
        with open(self.script, "w", encoding="utf-8") as f:
            f.write('include("%s")\npageout_debian_source(dir ${PACKAGE})\n'
                    'message("DIR=${dir}")\n' % MODULE)
        # An apt configuration without any sources, and with an empty index.
        lists = os.path.join(self.folder.name, "lists")
        os.makedirs(os.path.join(lists, "partial"))
        self.no_sources = os.path.join(self.folder.name, "apt.conf")
        with open(self.no_sources, "w", encoding="utf-8") as f:
            f.write('Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s";\n'
                    'Dir::State::lists "%s";\n' % (os.devnull, lists, lists))

    def tearDown(self):
        self.folder.cleanup()

    def configure(self, package, apt_config=None):
        env = dict(os.environ)
        if apt_config:
            env["APT_CONFIG"] = apt_config
        return subprocess.run(
            [CMAKE, "-DPAGEOUT_DEBIAN_SOURCES=" + self.cache, "-DPACKAGE=" + package,
             "-P", self.script], capture_output=True, text=True, env=env)

    def test_fetched_once_then_used_from_the_cache(self):
        source, version = installed_version(PACKAGE)
        first = self.configure(PACKAGE)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn("Fetching Debian's source package %s %s" % (source, version), first.stdout)
        folder = first.stderr.split("DIR=")[1].strip()
        self.assertEqual(os.path.dirname(os.path.dirname(folder)), self.cache)
        self.assertTrue(os.path.isfile(os.path.join(folder, "utf8proc.c")))
        # Unpacked by dpkg-source, Debian's changes applied: its debian folder is there.
        self.assertTrue(os.path.isfile(os.path.join(folder, "debian", "changelog")))
        with open(os.path.join(folder, "debian", "changelog"), encoding="utf-8") as f:
            self.assertIn("(%s)" % version, f.readline())

        again = self.configure(PACKAGE, apt_config=self.no_sources)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertNotIn("Fetching", again.stdout)
        self.assertEqual(again.stderr.split("DIR=")[1].strip(), folder)

    def test_failures_name_their_reason(self):
        cases = [
            ("a package that is not installed", "pageout-no-such-package-dev", None,
             ["pageout-no-such-package-dev is not installed"]),
            ("no deb-src entries", PACKAGE, self.no_sources,
             ["Cannot fetch Debian's source package", "deb-src", "need_deb_src"]),
        ]
        for name, package, apt_config, expected in cases:
            with self.subTest(name):
                result = self.configure(package, apt_config)
                self.assertNotEqual(result.returncode, 0)
                message = " ".join(result.stderr.split())
                for text in expected:
                    self.assertIn(text, message)
                self.assertNotIn("DIR=", result.stderr)
                leftovers = [e for e in os.listdir(self.cache) if not e.endswith(".lock")] \
                    if os.path.isdir(self.cache) else []
                self.assertEqual(leftovers, [])


if __name__ == "__main__":
    unittest.main()
