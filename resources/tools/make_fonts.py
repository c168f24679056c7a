#!/usr/bin/python3
"""Rebuilds resources/fonts/*.ttf from the fontsource npm packages.

Run by hand when the fonts change; the build only uses the committed TTF files.
Needs Debian's `woff2` (woff2_decompress) and `python3-fonttools`.

    npm pack @fontsource/montserrat @fontsource/museomoderno   # in a scratch folder
    tar xzf fontsource-montserrat-*.tgz --one-top-level=montserrat
    tar xzf fontsource-museomoderno-*.tgz --one-top-level=museomoderno
    resources/tools/make_fonts.py montserrat/package museomoderno/package resources/fonts

Why more than a WOFF2 -> TTF conversion:
- fontsource splits every weight into per-script subsets. Qt keeps one file per
  family, weight and style (a later file of the same family and weight replaces
  the earlier one), so the subsets of a weight are merged into one file.
- The files are instances of a variable font whose name table still says
  "Montserrat Thin" / "Montserrat Thin Medium"; Qt would register those names, and
  font.family "Montserrat" would not find them. The names are rewritten so that
  every weight belongs to the plain family name, told apart by its weight class.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

FAMILIES = [
    # (fontsource id, family name, subsets merged into one file, weights)
    ("montserrat", "Montserrat", ["latin", "latin-ext", "cyrillic", "cyrillic-ext"], [400, 500, 600, 700]),
    ("museomoderno", "MuseoModerno", ["latin", "latin-ext"], [400, 500, 600, 700]),
]
STYLE = {400: "Regular", 500: "Medium", 600: "SemiBold", 700: "Bold"}


def to_ttf(woff2, folder):
    local = os.path.join(folder, os.path.basename(woff2))
    shutil.copyfile(woff2, local)
    subprocess.run(["woff2_decompress", local], check=True, stdout=subprocess.DEVNULL)
    return local[: -len(".woff2")] + ".ttf"


def set_names(font, family, weight):
    style = STYLE[weight]
    legacy_style = "Bold" if weight == 700 else "Regular"
    postscript = f"{family}-{style}"
    version = font["name"].getDebugName(5) or "Version 1.000"
    names = {
        1: family,
        2: legacy_style,
        3: f"{version.replace('Version ', '')};{postscript}",
        4: f"{family} {style}" if style != "Regular" else f"{family} Regular",
        6: postscript,
        16: family,
        17: style,
    }
    table = font["name"]
    # Drop every record of these ids (any platform), then write Windows and Mac English ones.
    table.names = [r for r in table.names if r.nameID not in names]
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    # fsSelection: bit 0 italic, bit 5 bold, bit 6 regular; keep bits 7+ (typo metrics etc.).
    os2.fsSelection &= ~((1 << 0) | (1 << 5) | (1 << 6))
    if weight == 700:
        os2.fsSelection |= 1 << 5
    elif weight == 400:
        os2.fsSelection |= 1 << 6
    font["head"].macStyle = 1 if weight == 700 else 0


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    packages = {"montserrat": sys.argv[1], "museomoderno": sys.argv[2]}
    out = sys.argv[3]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for ident, family, subsets, weights in FAMILIES:
            for weight in weights:
                parts = [
                    to_ttf(os.path.join(packages[ident], "files", f"{ident}-{subset}-{weight}-normal.woff2"), scratch)
                    for subset in subsets
                ]
                merged = Merger().merge(parts)
                # Keep the source's date, so that the same packages give the same bytes.
                source_head = TTFont(parts[0])["head"]
                merged["head"].created = source_head.created
                merged["head"].modified = source_head.modified
                merged.recalcTimestamp = False
                set_names(merged, family, weight)
                target = os.path.join(out, f"{family}-{STYLE[weight]}.ttf")
                merged.save(target)
                print(target, os.path.getsize(target))


if __name__ == "__main__":
    main()
