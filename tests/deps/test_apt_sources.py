"""The deb-src entries that scripts/apt.sh writes for the Debian archives of apt's sources, in both
formats that apt reads: one-line entries (sources.list, *.list) and deb822 stanzas (*.sources).
Each case is a set of source files and the entries expected, run through the script's own function
with POSIX sh."""

import os
import subprocess
import tempfile
import unittest

APT_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "apt.sh")
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def stanza(uri, suite, components="main", signed=None):
    lines = ["Types: deb-src", "URIs: " + uri, "Suites: " + suite, "Components: " + components]
    if signed is not None:
        lines.append("Signed-By:" + ("" if signed.startswith("\n") else " ") + signed)
    return "\n".join(lines)


CASES = [
    ("one-line entries: options, comments, blanks; other archives left out",
     {"sources.list": """# the archive
deb http://deb.debian.org/debian bookworm main contrib
  deb\thttp://deb.debian.org/debian/   bookworm-updates   main   # updates
deb [arch=amd64 signed-by=/etc/keys/debian.gpg] http://mirror.example.org/debian/ bookworm main
deb http://security.debian.org/debian-security bookworm-security main
deb https://packages.example.com/apt stable main
#deb http://deb.debian.org/debian trixie main
"""},
     [stanza("http://deb.debian.org/debian", "bookworm", "main contrib"),
      stanza("http://deb.debian.org/debian", "bookworm-updates"),
      stanza("http://mirror.example.org/debian", "bookworm", signed="/etc/keys/debian.gpg"),
      stanza("http://security.debian.org/debian-security", "bookworm-security")]),
    ("deb822 stanzas: several URIs and suites, disabled stanzas, a key written inline",
     {"debian.sources": """Types: deb
# a comment inside the stanza
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: %s

types: deb
uris: http://other.example/debian
suites: trixie
components: main
enabled: no

Types: deb
URIs: http://x.example/debian/
Suites: sid
Components: main non-free
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF
 -----END PGP PUBLIC KEY BLOCK-----
""" % KEYRING},
     [stanza("http://deb.debian.org/debian", "bookworm", signed=KEYRING),
      stanza("http://deb.debian.org/debian", "bookworm-updates", signed=KEYRING),
      stanza("http://x.example/debian", "sid", "main non-free",
             signed="\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBF\n"
                    " -----END PGP PUBLIC KEY BLOCK-----")]),
    ("archives that have their deb-src entries already, in either format, and repeats",
     {"sources.list": """deb http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian/ bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
""",
      "both.sources": """Types: deb deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
"""},
     [stanza("http://deb.debian.org/debian", "bookworm-updates")]),
    ("no Debian archive at all",
     {"other.list": "deb https://packages.example.com/apt stable main\n",
      "empty.sources": ""},
     []),
]


class DebSrcEntries(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                paths = []
                for file_name, text in files.items():
                    path = os.path.join(folder, file_name)
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                    paths.append(path)
                result = subprocess.run(
                    ["sh", "-c", '. "$1"; shift; debian_deb_src_entries "$@"', "sh", APT_SH]
                    + paths, capture_output=True, text=True, check=True)
                self.assertEqual(result.stdout, "\n\n".join(expected) + ("\n" if expected else ""))
                self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
