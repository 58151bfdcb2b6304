#!/bin/sh
# Runs in the USB-stick test's guest as root, started by its PID 1 from the
# payload disk (mounted on /velko): udev finds the virtual stick, the guest
# test runs as the ordinary user "tester", then the password is looked for
# where it must not be. Every line goes to the serial console; the host
# waits for the VELKO-GUEST-* lines.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
log() { echo "VELKO-GUEST: $*"; }
result() { echo "VELKO-GUEST-RESULT: $*"; }

modprobe -a xhci_pci usb_storage sd_mod vfat nls_cp437 nls_iso8859_1 nls_utf8 loop || log "modprobe failed"
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle --timeout=120
# The stick's partition link, by udev; the kernel may still be probing it.
stick=""
for i in $(seq 1 120); do
  for l in /dev/disk/by-id/usb-*-part1; do [ -e "$l" ] && stick=$l; done
  [ -n "$stick" ] && break
  sleep 1
  udevadm settle --timeout=10
done
if [ -z "$stick" ]; then
  ls -l /dev/disk/by-id/ 2>&1; cat /proc/partitions
  result "FAIL no /dev/disk/by-id/usb-*-part1 link within 120 s"
  exit 0
fi
log "stick $stick -> $(readlink -f "$stick")"
echo "VELKO-GUEST-READY"

pwfile=/home/tester/.velko-sudo-password
mkdir -p /velko/out
chown tester:tester /velko/out
# The test as the ordinary user, with a clean environment and no password
# anywhere on its command line.
setpriv --reuid=tester --regid=tester --init-groups \
  env -i HOME=/home/tester USER=tester LOGNAME=tester PATH=/usr/bin:/bin:/usr/sbin:/sbin \
  QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 VELKO_GUEST_DIR=/velko VELKO_GUEST_STICK="$stick" \
  /velko/velko-usb-guest --gtest_color=no
rc=$?
log "guest test ended with $rc"

# The test leaves a run's record on the stick, mounted through the program's
# own path: no other user can open it.
record=$(cat /velko/out/record 2>/dev/null)
if [ -z "$record" ] || [ ! -f "$record" ]; then
  log "no run record was left on the stick"
  rc=1
elif setpriv --reuid=nobody --regid=nogroup --clear-groups cat "$record" >/dev/null 2>&1; then
  log "another user opened the run's record $record"
  rc=1
else
  log "another user cannot open the run's record $record"
fi

# Nothing unmounted here: the test leaves the stick mounted, as the program
# does; the kernel writes it out before the power-off.
for m in $(awk '$3 == "vfat" {print $2}' /proc/mounts); do umount "$m" || log "umount $m failed"; done

# The password in no temp file, no file of the user's but its own, none the
# run wrote: grep reads the pattern from the root-only file, never from a
# command line.
leaks=$(grep -rlF -f "$pwfile" /tmp /var/tmp /run /dev/shm /home/tester /velko/out /root 2>/dev/null | grep -v "^$pwfile\$")
if [ -n "$leaks" ]; then
  log "the password was found in: $leaks"
  rc=1
fi
if [ $rc -eq 0 ]; then result "PASS"; else result "FAIL (exit $rc)"; fi
