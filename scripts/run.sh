#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it from its program folder.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/install-deps.sh"
# Only what the program runs with: the program, the guard its tools are
# ended by, and the program folder (payload, catalogs, translations); the
# tests, benches and tools wait for scripts/test.sh.
bash "$src/scripts/build.sh" velko velko-guard appdir
app=${VELKO_BUILD_DIR:-$src/build}/app
cd "$app"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./velko "$@"
elif command -v xvfb-run >/dev/null 2>&1; then
  echo "run.sh: no display found; starting under xvfb-run (an invisible X server)." >&2
  exec xvfb-run -a ./velko "$@"
else
  echo "run.sh: no display found and xvfb-run is missing: start it from a desktop session." >&2
  exit 1
fi
