#!/bin/sh
# From a fresh Debian 12 machine to a converted PDF: installs what the build needs, builds the POSIX
# programs and converts the sample text in the default layout (landscape, 132 columns) into OT.PDF.
set -eu
cd "$(dirname "$0")/.."
. scripts/apt.sh
apt_install build-essential cmake pkgconf python3 zlib1g-dev libdeflate-dev libunwind-dev \
  liblzma-dev xdg-utils
# The converter draws with HarfBuzz over the fonts that fontconfig finds.
apt_install libutf8proc-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core

cmake --preset posix -DPAGEOUT_TESTS=OFF >/dev/null
cmake --build --preset posix

# pageout has the command interpreter find TEXT2PDF.EXE along PATH. A failed conversion ends it with
# the converter's status, after the shell or the converter has said why on standard error.
status=0
PATH="$PWD/build/posix/bin:$PATH" build/posix/bin/pageout samples/sample.txt || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "Converting samples/sample.txt failed (status $status)" >&2
  exit "$status"
fi
echo "Converted samples/sample.txt into $PWD/OT.PDF"
