#!/usr/bin/env python3
"""Writes the English translation template of the program: every message of
the ResString tables under src/ and every caption of the window's menu table,
each under its identifier (msgctxt) with an empty translation.

usage: make-po-template.py SRC_DIR OUTPUT.po
A message identifier declared twice with two different texts stops the build.
"""
import os
import re
import sys

LITERALS = r'((?:"(?:[^"\\]|\\.)*"\s*)+)'
SINGLE = re.compile(r'\bResString\s+(\w+)\s*\{\s*"(\w+)"\s*,\s*' + LITERALS + r'\}', re.S)
ARRAY = re.compile(r'\bResString\s+\w+\s*\[\s*\]\s*=\s*\{(.*?)\};', re.S)
ARRAY_ROW = re.compile(r'\{\s*"(\w+)"\s*,\s*' + LITERALS + r'\}', re.S)
MENU_ROW = re.compile(r'\bX\((Menu|Item)\s*,\s*\w+\s*,\s*(\w+)\s*,\s*"((?:[^"\\]|\\.)*)"')


def c_literal(text):
    """The value of adjacent C string literals."""
    out = []
    for body in re.findall(r'"((?:[^"\\]|\\.)*)"', text):
        i = 0
        while i < len(body):
            c = body[i]
            if c != '\\':
                out.append(c)
                i += 1
                continue
            e = body[i + 1]
            if e == 'u':
                out.append(chr(int(body[i + 2:i + 6], 16)))
                i += 6
                continue
            if e == 'x':
                m = re.match(r'[0-9a-fA-F]+', body[i + 2:])
                out.append(chr(int(m.group(0), 16)))
                i += 2 + len(m.group(0))
                continue
            out.append({'n': '\n', 't': '\t', 'r': '\r', '"': '"', '\\': '\\', "'": "'", '0': '\0'}[e])
            i += 2
    return ''.join(out)


def po_quote(text):
    s = text.replace('\\', '\\\\').replace('"', '\\"').replace('\t', '\\t').replace('\r', '\\r')
    parts = s.split('\n')
    if len(parts) == 1:
        return '"' + s + '"'
    lines = [p + '\\n' for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
    return '""\n' + '\n'.join('"' + l + '"' for l in lines)


def main():
    src, output = sys.argv[1], sys.argv[2]
    messages = {}   # id -> (text, file)
    errors = []

    def add(ident, text, where):
        if ident in messages and messages[ident][0] != text:
            errors.append('%s: "%s" is declared with two texts (%s)' % (where, ident, messages[ident][1]))
        messages.setdefault(ident, (text, where))

    for root, _, files in sorted(os.walk(src)):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(root, name)
            where = os.path.relpath(path, os.path.dirname(src.rstrip('/')))
            with open(path, encoding='utf-8') as f:
                code = f.read()
            for m in SINGLE.finditer(code):
                add(m.group(2), c_literal(m.group(3)), where)
            for block in ARRAY.finditer(code):
                for m in ARRAY_ROW.finditer(block.group(1)):
                    add(m.group(1), c_literal(m.group(2)), where)
            if name == 'menu_table.h':
                for m in MENU_ROW.finditer(code):
                    if m.group(3):
                        add(m.group(2), c_literal('"' + m.group(3) + '"'), where)
    if errors:
        sys.stderr.write('\n'.join(errors) + '\n')
        return 1
    out = ['# English messages of VELKO Tallimor: the template for translations.',
           '# Copy it to <name>.<language code>.po in the languages folder and fill',
           '# in each msgstr; placeholders (%s, %d) stay, in the same order.',
           'msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"', '']
    for ident in sorted(messages):
        text, where = messages[ident]
        out += ['#: ' + where, 'msgctxt "%s"' % ident, 'msgid ' + po_quote(text), 'msgstr ""', '']
    data = '\n'.join(out)
    tmp = output + '.part'
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(data)
    os.replace(tmp, output)
    return 0


if __name__ == '__main__':
    sys.exit(main())
