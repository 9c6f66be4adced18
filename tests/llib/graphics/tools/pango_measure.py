#!/usr/bin/python3
"""Pango's own measures of texts, for the text layout tests to compare with.

Reads one case a line from standard input, "size<TAB>width<TAB>chars_only<TAB>text" (width in
points, negative for one line per paragraph; chars_only 1 breaks lines between any characters; a
line feed in the text written as \\n), lays each out at 72 dots per inch in the system font with
unrounded glyph positions, and writes three lines a case: "logical width, height, ink x, y, width,
height", the character index each line starts at, and each character's x.
"""
import sys

import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402

FAMILY = "DejaVu Sans"


def measure(context, case):
    layout = Pango.Layout.new(context)
    font = Pango.FontDescription.from_string(FAMILY)
    font.set_absolute_size(case["size"] * Pango.SCALE)
    layout.set_font_description(font)
    text = case["text"].replace("\\n", "\n")
    layout.set_text(text, -1)
    if case["width"] >= 0:
        layout.set_width(int(case["width"] * Pango.SCALE))
        layout.set_wrap(Pango.WrapMode.CHAR if case.get("chars_only") else Pango.WrapMode.WORD_CHAR)
    ink, logical = layout.get_extents()
    raw = text.encode("utf-8")

    def char_index(byte):
        return len(raw[:byte].decode("utf-8"))

    starts = [char_index(line.start_index) for line in layout.get_lines_readonly()]
    xs, byte = [], 0
    for ch in text:
        xs.append(layout.index_to_pos(byte).x / Pango.SCALE)
        byte += len(ch.encode("utf-8"))
    s = Pango.SCALE
    sizes = [logical.width / s, logical.height / s, ink.x / s, ink.y / s, ink.width / s, ink.height / s]
    return "\n".join(" ".join(repr(v) for v in row) for row in (sizes, starts, xs))


def main():
    fontmap = PangoCairo.FontMap.new()
    context = fontmap.create_context()
    PangoCairo.context_set_resolution(context, 72)
    context.set_round_glyph_positions(False)
    for line in sys.stdin.read().splitlines():
        size, width, chars_only, text = line.split("\t", 3)
        case = {"size": float(size), "width": float(width), "chars_only": chars_only == "1", "text": text}
        print(measure(context, case))


if __name__ == "__main__":
    main()
