"""Characters of the symbol fonts (Wingdings, Symbol) as the Unicode characters they show.

Bullets are often given in a symbol font: "§" in Wingdings is a small square, "Ø" an arrow
head. Fonts here rarely have those symbol fonts, so the bullet is drawn as the Unicode
character the symbol font shows at that code (its private-use form U+F0xx included).
"""

from __future__ import annotations

_WINGDINGS = {
    0x21: "\u270f", 0x22: "\u2702", 0x26: "\U0001f56e", 0x2a: "\u2709", 0x36: "\u231b", 0x3e: "\u2707",
    0x41: "\u270c", 0x43: "\U0001f44d", 0x44: "\U0001f44e", 0x45: "\u261c", 0x46: "\u261e",
    0x4a: "\u263a", 0x4c: "\u2639", 0x4e: "\u2620", 0x51: "\u2708", 0x52: "\u263c", 0x54: "\u2744",
    0x56: "\u271e", 0x58: "\u2720", 0x59: "\u2721", 0x5a: "\u262a", 0x5b: "\u262f",
    0x6c: "\u25cf", 0x6d: "\u274d", 0x6e: "\u25a0", 0x6f: "\u25a1", 0x70: "\u25fb", 0x71: "\u2751",
    0x72: "\u2752", 0x73: "\u2b27", 0x74: "\u29eb", 0x75: "\u25c6", 0x76: "\u2756", 0x77: "\u2b25",
    0x78: "\u2327", 0x79: "\u2353", 0x7a: "\u2318", 0x7b: "\u2740", 0x7c: "\u273f", 0x7d: "\u275d",
    0x7e: "\u275e", 0x9e: "\u00b7", 0x9f: "\u2022", 0xa0: "\u25aa", 0xa1: "\u25cb", 0xa2: "\u2b55",
    0xa4: "\u25c9", 0xa5: "\u25ce", 0xa7: "\u25aa", 0xa8: "\u25fb", 0xaa: "\u2726", 0xab: "\u2605",
    0xac: "\u2736", 0xad: "\u2734", 0xae: "\u2739", 0xaf: "\u2735", 0xb1: "\u2316", 0xb2: "\u27e1",
    0xb3: "\u2311", 0xb5: "\u272a", 0xb6: "\u2730", 0xd5: "\u232b", 0xd6: "\u2326", 0xd8: "\u27a2",
    0xdf: "\u2b05", 0xe0: "\u27a1", 0xe1: "\u2b06", 0xe2: "\u2b07", 0xe8: "\u2794", 0xef: "\u21e6",
    0xf0: "\u21e8", 0xf1: "\u21e7", 0xf2: "\u21e9", 0xfb: "\u2718", 0xfc: "\u2714", 0xfd: "\u2612",
    0xfe: "\u2611",
}
# Symbol: Greek letters where Latin ones stand, and its bullets and arrows.
_SYMBOL = {
    **{ord(latin): greek for latin, greek in zip(
        "abgdezhqiklmnxoprstuwyfcjvABGDEZHQIKLMNXOPRSTUWYFCJV",
        "\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6\u03b7\u03b8\u03b9\u03ba\u03bb\u03bc\u03bd\u03be\u03bf\u03c0"
        "\u03c1\u03c3\u03c4\u03c5\u03c9\u03c8\u03c6\u03c7\u03d5\u03c2"
        "\u0391\u0392\u0393\u0394\u0395\u0396\u0397\u0398\u0399\u039a\u039b\u039c\u039d\u039e\u039f\u03a0"
        "\u03a1\u03a3\u03a4\u03a5\u03a9\u03a8\u03a6\u03a7\u03d1\u03c2")},
    0xb7: "\u2022", 0xa8: "\u2663", 0xa9: "\u2666", 0xaa: "\u2665", 0xab: "\u2660", 0xae: "\u2192",
    0xde: "\u21d2", 0xe0: "\u25ca", 0xb0: "\u00b0", 0xb4: "\u00d7", 0xb8: "\u00f7", 0xa3: "\u2264",
    0xb3: "\u2265", 0xb9: "\u2260", 0xbb: "\u2248", 0xa5: "\u221e", 0xd6: "\u221a", 0xe5: "\u2211",
}
_FONTS = {"wingdings": _WINGDINGS, "symbol": _SYMBOL}


def is_symbol_font(typeface: str | None) -> bool:
    """Whether a typeface is one of the symbol fonts (any Wingdings, Webdings, Symbol)."""
    name = (typeface or "").strip().lower()
    return name.startswith(("wingdings", "webdings")) or name == "symbol"


def symbol_text(typeface: str | None, text: str) -> str:
    """The Unicode characters ``text`` in a symbol font shows (a bullet for codes not known here;
    characters beyond the font's 256 codes stand for themselves)."""
    name = (typeface or "").strip().lower()
    table = _FONTS.get("wingdings" if name == "wingdings" else name, {})
    shown = []
    for char in text:
        code = ord(char)
        if 0xF000 <= code <= 0xF0FF:  # the private-use form of a symbol font's code
            code -= 0xF000
        elif code > 0xFF:  # past the font's codes: a Unicode character given as itself
            shown.append(char)
            continue
        shown.append(table.get(code, "\u2022" if code >= 0x20 else char))
    return "".join(shown)
