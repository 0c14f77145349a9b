#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus (fuzz/corpus/<target>/) from the test
tables: every MatchCase{pattern, options, subject, ...} and Compile("...") of
tests/*_test.cpp, the rows {"pattern", ...} of the compiler's tables, the
templates of TemplateCase, and a few hostile inputs.

Usage: fuzz/make_corpus.py   (from anywhere; rewrites the corpus directories)

Input layout (see fuzz_host.h): a flags byte, then fields separated by 0x00;
a code unit of 0xF0 or above, or 0, is written as 0xF0 hi lo.
"""
import hashlib
import pathlib
import re
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

C_STRING = r'"((?:[^"\\]|\\.)*)"'


def c_unescape(lit):
    """A C/C++ string literal's bytes, decoded as UTF-8 (the tests' convention)."""
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "f": 12, "b": 8, "a": 7, "v": 11,
              "\\": 92, '"': 34, "'": 39, "?": 63, "0": 0}
    while i < len(lit):
        c = lit[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        n = lit[i + 1]
        if n == "x":
            j = i + 2
            while j < len(lit) and lit[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(lit[i + 2:j], 16) & 0xFF)
            i = j
        elif n in simple:
            out.append(simple[n])
            i += 2
        else:
            out += n.encode()
            i += 2
    return out.decode("utf-8", errors="replace")


def encode_field(text):
    out = bytearray()
    for ch in text.encode("utf-16-le").decode("utf-16-le"):
        for unit in _units(ch):
            if unit == 0 or unit >= 0xF0:
                out += bytes([0xF0, unit >> 8, unit & 0xFF])
            else:
                out.append(unit)
    return bytes(out)


def _units(ch):
    data = ch.encode("utf-16-le")
    return [data[k] | (data[k + 1] << 8) for k in range(0, len(data), 2)]


def encode(flags, *fields):
    return bytes([flags]) + b"\x00".join(encode_field(f) for f in fields)


def options_value(expr):
    value = 0
    if "IC" in expr or "IGNORE" in expr:
        value |= 1
    if "EX" in expr or "EXACT" in expr:
        value |= 2
    return value


def read_tables():
    cases, patterns, templates = [], set(), set()
    for path in sorted((ROOT / "tests").glob("*_test.cpp")):
        text = path.read_text()
        for m in re.finditer(r"MatchCase\{\s*" + C_STRING + r"\s*,\s*([^,]+),\s*" + C_STRING, text):
            cases.append((c_unescape(m.group(1)), options_value(m.group(2)), c_unescape(m.group(3))))
        for m in re.finditer(r"(?:Compile|DumpOf)\(\s*" + C_STRING + r"\s*\)", text):
            patterns.add(c_unescape(m.group(1)))
        # Compiler tables: rows that open with a pattern, {"...", ...}.
        if path.name.startswith("compile_"):
            for m in re.finditer(r"^\s*\{\s*" + C_STRING + r"\s*,", text, re.M):
                patterns.add(c_unescape(m.group(1)))
        for m in re.finditer(r"TemplateCase\{\s*" + C_STRING, text):
            templates.add(c_unescape(m.group(1)))
    for pattern, _, _ in cases:
        patterns.add(pattern)
    return cases, sorted(patterns), sorted(templates)


# Hostile and edge inputs that no table needs to hold.
EXTRA_PATTERNS = [
    "((a{1000}){1000}){1000}", "(" * 300 + "a" + ")" * 300, "a{65535}", "a{65536}",
    "[\\x0000-\\xFFFF]", "[\\xFF00-\\xFFFF]", "[\\x0000-", "a\\x0000b", "\\x0000*",
    "(a*)*", "(a|)+", "(^a?)*", "(a*b)*", "a**", "a*??", "|", "()", "(a)(b(c))",
    "[]a]", "[^]]", "[a-\\d]", "[\\d-z]", "[\\W]", "[z-a]", "[\\x00FF-\\x0100]",
    "a{3", "a{3,4x}", "a{,3}", "a{0}", "a{40000,}", "\\", "[\\", "\\x41", "\\x004G",
    "a{32767}", "(x+x+)+y", "((a)|b)+", "^*", "$+", "a{1}*", ")a", "(a))",
]
EXTRA_SUBJECTS = ["", "a", "a\nb", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "xyz\n", "AbC"]
SPECIALS = ["^$\\.[-]*+?(){}|", "^$/.[-]*+?(){}|", "abcdefghijklmno", "^$\\.[-]*+?(){}", "|}{)(?+*]-[.\\$^"]


def write(target, data):
    d = CORPUS / target
    d.mkdir(parents=True, exist_ok=True)
    (d / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)


def main():
    if CORPUS.exists():
        shutil.rmtree(CORPUS)
    cases, patterns, templates = read_tables()
    templates = templates or ["<\\1|\\2>"]
    for p in patterns + EXTRA_PATTERNS:
        write("fuzz_compile", encode(0, p))
        write("fuzz_compile", encode(0x04, p))  # with the dump
    for i, (p, opts, s) in enumerate(cases):
        write("fuzz_match", encode(opts, p, s))
        t = templates[i % len(templates)]
        second = EXTRA_SUBJECTS[i % len(EXTRA_SUBJECTS)]
        write("fuzz_replace", encode(opts, p, s, t, second))
        control = chr(0x1F) + chr(0) + chr(opts) if i % 3 else "\x01"
        write("fuzz_setters", encode(opts, control, SPECIALS[i % len(SPECIALS)], "ab_",
                                     "01", "xyz", "XYZ", p, s, t))
    for p in EXTRA_PATTERNS:
        for s in EXTRA_SUBJECTS[:3]:
            write("fuzz_match", encode(0, p, s))
    # A failing allocation at a few places.
    for k in (1, 2, 3, 5, 8, 13):
        write("fuzz_setters", encode(0, "\x1f" + chr(k), SPECIALS[0], "w", "d", "l", "u",
                                     "(a|b)+c", "xxababc", "[\\1]"))


if __name__ == "__main__":
    main()
