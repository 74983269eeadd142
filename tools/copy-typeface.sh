#!/usr/bin/env bash
# Copies the embedded typeface into src/resources: the condensed regular face of Debian's
# fonts-roboto-unhinted package (Apache 2.0), with its family renamed to "Dense" so it never
# stands in for an installed face, and writes its licence beside it. The result is committed;
# the build does not need the package. Needs: bash tools/install-deps.sh --typeface
set -euo pipefail
cd "$(dirname "$0")/.."

SOURCE=/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Regular.ttf
COPYRIGHT=/usr/share/doc/fonts-roboto-unhinted/copyright
APACHE=/usr/share/common-licenses/Apache-2.0
OUT=src/resources/ludraFont.ttf
LICENCE=src/resources/ludraFont.LICENSE

for f in "$SOURCE" "$COPYRIGHT" "$APACHE"; do
  [[ -f "$f" ]] || { echo "copy-typeface.sh: $f missing (bash tools/install-deps.sh --typeface)" >&2; exit 1; }
done

# Debian's python3-fonttools (a pyenv python may lack it).
/usr/bin/python3 - "$SOURCE" "$OUT" <<'PY'
import sys
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], recalcTimestamp=False)
names = {1: "Dense", 2: "Regular", 3: "Dense Regular", 4: "Dense Regular", 6: "Dense-Regular",
         16: "Dense", 17: "Regular"}
table = font["name"]
for record in list(table.names):
    if record.nameID in names:
        table.setName(names[record.nameID], record.nameID, record.platformID, record.platEncID, record.langID)
font.save(sys.argv[2], reorderTables=True)
PY

{
  echo "ludraFont.ttf is $(basename "$SOURCE") from the Debian package fonts-roboto-unhinted"
  echo "($(dpkg-query -W -f='${Version}' fonts-roboto-unhinted)), copied by tools/copy-typeface.sh."
  echo "Changed: the family and full names in its name table read \"Dense\" (\"Dense Regular\");"
  echo "the glyphs and metrics are unchanged."
  echo
  echo "Copyright notice of the font files, from the package's copyright file:"
  echo
  awk '/^Files: \*$/{p=1} p&&/^$/{exit} p' "$COPYRIGHT"
  echo
  cat "$APACHE"
} > "$LICENCE"

echo "wrote $OUT ($(stat -c %s "$OUT") bytes) and $LICENCE"
