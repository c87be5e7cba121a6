"""Numbers of a chart as its number format codes write them (0.0, #,##0, 0%, "$"#,##0;(#,##0), dates)."""

from __future__ import annotations

import datetime
import decimal
import math
import re

# a code's parts: quoted text, an escaped character, [colour], [$symbol-locale] or [condition],
# a space as wide as a character (_x), a fill character (*x), a number's placeholders, any other
_TOKEN = re.compile(r'"[^"]*"|\\.|\[[^\]]*\]|_.|\*.|[0#?][0#?,.]*|\.[0#?][0#?,]*|.')
_DATE_TOKEN = re.compile(r"yyyy|yy|mmmm|mmm|mm|m|dddd|ddd|dd|d|\[[^\]]*\]|\\.|\"[^\"]*\"|.", re.I)
_EPOCH = datetime.date(1899, 12, 30)


def number_text(value: float, percent: bool = False) -> str:
    """A number as the General format writes it (a percentage for 100 % stacked axes)."""
    if percent:
        return f"{round(value * 100)}%"
    if abs(value - round(value)) < 1e-9 * max(1.0, abs(value)):
        return f"{int(round(value)):,}" if abs(value) >= 10000 else str(int(round(value)))
    return f"{value:.6g}"


def is_date_code(code: str | None) -> bool:
    plain = re.sub(r'"[^"]*"|\\.|\[[^\]]*\]', "", code or "")
    return "general" not in plain.lower() and any(c in plain.lower() for c in "dmy") and not re.search(
        r"[0#?]", plain)


def date_text(day: datetime.date, code: str) -> str:
    """A date as a number format code (m/d/yy, d-mmm-yyyy, ...) writes it."""
    out = []
    for token in _DATE_TOKEN.findall(code.split(";")[0]):
        low = token.lower()
        if low == "yyyy":
            out.append(f"{day.year}")
        elif low == "yy":
            out.append(f"{day.year % 100:02d}")
        elif low == "mmmm":
            out.append(day.strftime("%B"))
        elif low == "mmm":
            out.append(day.strftime("%b"))
        elif low == "mm":
            out.append(f"{day.month:02d}")
        elif low == "m":
            out.append(str(day.month))
        elif low in ("dddd", "ddd"):
            out.append(day.strftime("%A" if low == "dddd" else "%a"))
        elif low == "dd":
            out.append(f"{day.day:02d}")
        elif low == "d":
            out.append(str(day.day))
        elif token.startswith("["):
            continue
        elif token.startswith("\\"):
            out.append(token[1:])
        elif token.startswith('"'):
            out.append(token[1:-1])
        else:
            out.append(token)
    return "".join(out)


def _sections(code: str) -> list[str]:
    parts: list[str] = []
    current: list[str] = []
    quoted = False
    for ch in code:
        if ch == '"':
            quoted = not quoted
        if ch == ";" and not quoted:
            parts.append("".join(current))
            current = []
        else:
            current.append(ch)
    parts.append("".join(current))
    return parts


def _digits(value: float, placeholders: str) -> str:
    """``value`` (not negative) written by one run of placeholders such as #,##0.00 or 0.0#."""
    whole, _, decimals = placeholders.partition(".")
    scale = len(whole) - len(whole.rstrip(","))  # each trailing comma divides by a thousand
    whole = whole.rstrip(",")
    value /= 1000 ** scale
    decimals = decimals.replace(",", "")
    wanted, least = len(decimals), len(decimals.rstrip("#?"))
    rounded = decimal.Decimal(repr(value)).quantize(decimal.Decimal(1).scaleb(-wanted), decimal.ROUND_HALF_UP)
    text = f"{rounded:{',' if ',' in whole else ''}f}"
    if wanted > least:
        text = text.rstrip("0")
        if len(text.partition(".")[2]) < least:
            text += "0" * (least - len(text.partition(".")[2]))
        text = text.rstrip(".")
    integer, dot, fraction = text.partition(".")
    least_whole = whole.count("0")
    if least_whole == 0 and integer == "0":
        integer = ""
    integer = integer.rjust(least_whole, "0") if least_whole > len(integer.replace(",", "")) else integer
    return integer + dot + fraction


def value_text(value: float, code: str | None, percent: bool = False) -> str:
    """``value`` as the number format ``code`` writes it; General (or no code) as number_text."""
    if not math.isfinite(value):
        return ""
    if not code or code.strip().lower() == "general":
        return number_text(value, percent)
    sections = _sections(code)
    if is_date_code(sections[0]):
        try:
            return date_text(_EPOCH + datetime.timedelta(days=value), sections[0])
        except (OverflowError, ValueError):
            return number_text(value)
    section, sign = sections[0], "-" if value < 0 else ""
    if value < 0 and len(sections) > 1:
        section, sign = sections[1], ""  # the negative section writes its own sign
    elif value == 0 and len(sections) > 2:
        section = sections[2]
    if section.strip().lower() == "general":
        return sign + number_text(abs(value), percent)
    tokens = _TOKEN.findall(section)
    magnitude = abs(value) * 100 ** sum(1 for t in tokens if t == "%")
    out, written = [], False
    for token in tokens:
        if token.startswith('"'):
            out.append(token[1:-1])
        elif token.startswith("\\"):
            out.append(token[1:])
        elif token.startswith("[$"):
            out.append(token[2:-1].split("-")[0])
        elif token.startswith("["):
            continue
        elif token.startswith("_"):
            out.append(" ")
        elif token.startswith("*"):
            continue
        elif token[0] in "0#?." and len(token.strip(".")) and not written:
            out.append(_digits(magnitude, token))
            written = True
        else:
            out.append(token)
    text = "".join(out)
    if not written:
        return text
    return sign + text if sign and text.strip() else text
