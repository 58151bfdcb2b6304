#!/usr/bin/env python3
# Usage: python3 scripts/function_lengths.py src/builder/*.cpp  (TOP=n: how many rows)
# Function lengths (lines from signature to closing brace) in C++ files:
# a function body opens with "{" at column 0 and closes with "}" at column 0.
import sys, re
rows = []
for path in sys.argv[1:]:
    lines = open(path, encoding='utf-8', errors='replace').read().split('\n')
    i = 0
    while i < len(lines):
        if lines[i] == '{':
            # signature: walk back to the first line of it
            j = i - 1
            while j > 0 and lines[j-1].strip() and not lines[j-1].rstrip().endswith((';', '}', '{')) and not lines[j-1].startswith(('//', '#')):
                j -= 1
            sig = ' '.join(l.strip() for l in lines[j:i])
            k = i + 1
            while k < len(lines) and lines[k] != '}' and not lines[k].startswith('};'):
                k += 1
            name = re.sub(r'\(.*', '', sig).split()[-1] if '(' in sig else sig[:40]
            if '(' in sig and not sig.startswith(('struct', 'class', 'namespace')):
                rows.append((k - j + 1, path.split('/')[-1], name))
            i = k
        i += 1
for n, f, name in sorted(rows, reverse=True)[:int(__import__('os').environ.get('TOP', '15'))]:
    print(f"{n:5d}  {f}:{name}")
