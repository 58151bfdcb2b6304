#!/usr/bin/env bash
# Fails when a C++ file under src, tests or bench differs from what
# clang-format 14 makes of it with the .clang-format at the root; prints the
# places. Only clang-format 14 is used, so every machine gives the same answer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cf=""
for c in clang-format-14 clang-format; do
  if command -v "$c" >/dev/null 2>&1 && "$c" --version | grep -q 'version 14\.'; then cf=$c; break; fi
done
if [ -z "$cf" ]; then
  echo "check-format: clang-format 14 not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
cd "$root"
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' |
  xargs -0 -r -n 50 "$cf" --style=file --dry-run --Werror
