#!/bin/sh
# Rebuilds the layout test pages and their truth under testdata/layout (run by hand, not in CI).
#
# Debian packages it needs:
#   python3              the page builder (standard library only)
#   pango1.0-tools       pango-view, which renders each text line
#   fonts-dejavu-core    DejaVu Serif, DejaVu Sans Bold
#   fonts-liberation2    Liberation Sans, Liberation Serif Italic
# Text comes from the public-domain books in ../shared/corpus (tom-sawyer.txt,
# devils-dictionary.txt). Arguments go to make_pages.py (--out DIR, --corpus DIR, --pages a,b).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for tool in python3 pango-view; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make_pages.sh: $tool is missing" >&2; exit 1; }
done
exec python3 "$here/make_pages.py" "$@"
