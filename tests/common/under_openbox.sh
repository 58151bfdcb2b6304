#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) of the given size, under
# the openbox window manager with a panel of the given height at the foot of
# the screen (openbox's bottom margin, which it leaves out of the work area
# it announces as _NET_WORKAREA, as a desktop panel's strut does). The
# command gets DISPLAY; its exit code is this script's. Both servers end
# with it.
#   under_openbox.sh 1280x720 40 command [args...]
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 WIDTHxHEIGHT PANEL command [args...]" >&2
  exit 2
fi
size=$1
panel=$2
shift 2
width=${size%x*}
height=${size#*x}
missing=$(for tool in Xvfb openbox xprop; do command -v "$tool" >/dev/null 2>&1 || echo "$tool"; done)
if [ -n "$missing" ]; then
  echo "under_openbox: missing $missing (scripts/install-deps.sh installs them)" >&2
  exit 2
fi

dir=$(mktemp -d)
xvfb=""
wm=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  for pid in $wm $xvfb; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

# Waits up to 30 s for a condition (a command) to hold.
wait_until() {
  local tries=300
  until "$@"; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then return 1; fi
    sleep 0.1
  done
}

# -displayfd: the server picks a free display and writes its number once it
# accepts clients. -noreset: it stays as it is while clients come and go.
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
if ! wait_until grep -q '[0-9]' "$dir/display"; then
  echo "under_openbox: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 2
fi
DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
export DISPLAY

cat >"$dir/rc.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>${panel}</bottom><left>0</left><right>0</right></margins>
</openbox_config>
EOF
# Its own settings folder, so no user's openbox settings or autostart apply.
XDG_CONFIG_HOME="$dir" XDG_CONFIG_DIRS="$dir" openbox --sm-disable --config-file "$dir/rc.xml" \
  >"$dir/openbox.log" 2>&1 &
wm=$!
work="_NET_WORKAREA(CARDINAL) = 0, 0, ${width}, $((height - panel))"
# shellcheck disable=SC2317  # called through wait_until
announced() { xprop -root _NET_WORKAREA 2>/dev/null | grep -qF "$work"; }
if ! wait_until announced; then
  echo "under_openbox: openbox did not announce the work area ($work):" >&2
  xprop -root _NET_WORKAREA >&2 || true
  cat "$dir/openbox.log" >&2
  exit 2
fi

status=0
"$@" || status=$?
exit "$status"
