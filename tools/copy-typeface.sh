#!/usr/bin/env bash
# Makes the embedded typeface in src/resources from the condensed regular face of Debian's
# fonts-roboto-unhinted package (Apache 2.0): Latin-1 only, narrowed further so the interface's
# captions fit their boxes, its family renamed to "Dense" so it never stands in for an installed
# face; and writes its licence beside it. The result is committed;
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
from fontTools import subset
from fontTools.ttLib import TTFont

NARROWING = 0.85

font = TTFont(sys.argv[1], recalcTimestamp=False)

# Latin-1 and the usual typographic punctuation; the framework reads neither substitutions nor
# positioning tables, so they go.
options = subset.Options()
options.layout_features = []
options.drop_tables += ["GSUB", "GPOS", "GDEF"]
options.name_IDs = ["*"]
options.name_languages = ["*"]
options.notdef_outline = True
options.glyph_names = True
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)) +
                   [0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x20AC])
subsetter.subset(font)

# Narrower: every outline, offset and advance scaled horizontally.
glyf = font["glyf"]
hmtx = font["hmtx"]
for name in font.getGlyphOrder():
    glyph = glyf[name]
    if glyph.isComposite():
        for component in glyph.components:
            component.x = round(component.x * NARROWING)
    elif glyph.numberOfContours > 0:
        glyph.coordinates.scale((NARROWING, 1.0))
        glyph.coordinates.toInt()
for name in font.getGlyphOrder():
    glyph = glyf[name]
    glyph.recalcBounds(glyf)
    advance, _ = hmtx[name]
    hmtx[name] = (round(advance * NARROWING), getattr(glyph, "xMin", 0) if glyph.numberOfContours != 0 else 0)
font["OS/2"].recalcAvgCharWidth(font)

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
  echo "Changed: reduced to Latin-1 and common punctuation, without substitution and positioning"
  echo "tables; every glyph narrowed to 85 % of its width; the family and full names in its name"
  echo "table read \"Dense\" (\"Dense Regular\")."
  echo
  echo "Copyright notice of the font files, from the package's copyright file:"
  echo
  awk '/^Files: \*$/{p=1} p&&/^$/{exit} p' "$COPYRIGHT"
  echo
  cat "$APACHE"
} > "$LICENCE"

echo "wrote $OUT ($(stat -c %s "$OUT") bytes) and $LICENCE"
