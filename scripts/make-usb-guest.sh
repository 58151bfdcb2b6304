#!/usr/bin/env bash
# Makes the Debian 12 guest of the USB-stick test: a root file system image
# (ext4) with the kernel, udev, sudo, the libraries the program and its guest
# test link and the tools the program calls (the list GUEST_PKGS of
# install-deps.sh), an ordinary user "tester" whose sudo asks for a password,
# and a small PID 1 that mounts the run's payload disk and runs its script.
# Everything comes from the apt sources this machine already uses (or
# VELKO_GUEST_MIRROR); nothing else is fetched.
#
# usage: make-usb-guest.sh OUTDIR
# OUTDIR (the USB-stick test uses ${XDG_CACHE_HOME:-~/.cache}/velko/usb-guest,
# shared by every checkout on the machine) gets root.img, vmlinuz, initrd.img
# and password (the tester's sudo password, mode 0600, in a folder of mode
# 0700). The image is made again only when its inputs change
# (this script, the package list, the apt sources); packages already in this
# machine's apt cache or in OUTDIR/debs are not downloaded again.
#
# VELKO_GUEST_MAKE_TIMEOUT: seconds the whole making may take (default 1200)
# VELKO_GUEST_HTTP_TIMEOUT: seconds apt waits on a silent server (default 30)
set -euo pipefail
out=${1:?usage: make-usb-guest.sh OUTDIR}
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
chmod 700 "$out"
out=$(cd "$out" && pwd)
exec 9>"$out/.lock"
flock 9

fail() { echo "make-usb-guest: $*" >&2; exit 1; }
command -v mmdebstrap >/dev/null || fail "mmdebstrap is missing (scripts/install-deps.sh installs it)"

pkgs=$(bash "$src/scripts/install-deps.sh" --guest-packages)
mirror=${VELKO_GUEST_MIRROR:-}
sources=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
stamp=$( { cat "$0"; echo "$pkgs"; echo "$mirror"; echo "$sources"; } | sha256sum | cut -d' ' -f1)

if [ -f "$out/stamp" ] && [ "$(cat "$out/stamp")" = "$stamp" ] &&
   [ -f "$out/root.img" ] && [ -f "$out/vmlinuz" ] && [ -f "$out/initrd.img" ] && [ -f "$out/password" ]; then
  echo "make-usb-guest: $out is up to date"
  exit 0
fi
rm -f "$out/stamp"

work="$out/work"
rm -rf "$work"
mkdir -p "$work" "$out/debs"
chmod 700 "$work"
root="$work/root"

# A new password for every image: random letters with blanks and a shell
# character, so nothing that splits or expands it goes unnoticed.
pw="velko guest $(head -c 9 /dev/urandom | base64 | tr -dc 'A-Za-z0-9') \$x;"
( umask 077; printf '%s\n' "$pw" >"$work/password"; printf 'tester:%s\n' "$pw" >"$work/chpasswd" )
unset pw

# PID 1 of the guest: no init system, only what the test needs; the run's
# own script comes on the payload disk (label VELKORUN), so changing it does
# not make a new image.
cat >"$work/velko-guest-init" <<'EOF'
#!/bin/sh
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# The initrd moved /proc, /sys and /dev over already.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p /velko
if mount -t ext4 LABEL=VELKORUN /velko && [ -x /velko/guest-run.sh ]; then
  /velko/guest-run.sh
else
  echo "VELKO-GUEST-RESULT: no payload disk"
fi
sync
# Power off with reboot(2) (LINUX_REBOOT_CMD_POWER_OFF; perl-base is
# essential): the kernel powers off inside that call, so nothing runs after
# it that could start a program from a disk being shut down. Should it be
# refused, this script ends and so does the guest (panic=-1, -no-reboot).
perl -e 'syscall(169, 0xfee1dead, 672274793, 0x4321fedc, 0); die "$!\n"' ||
  echo "VELKO-GUEST: the power-off was refused"
EOF

# A small initrd (only what finds the virtio root disk), made at the
# kernel's install instead of one with most of the kernel's modules.
hooks=(
  --essential-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/usr/share/initramfs-tools/modules.d"'
  --essential-hook='printf "MODULES=list\nCOMPRESS=gzip\n" >"$1/etc/initramfs-tools/conf.d/velko-guest"'
  --essential-hook='printf "virtio_pci\nvirtio_blk\next4\n" >"$1/usr/share/initramfs-tools/modules.d/velko-guest"'
  --customize-hook='chroot "$1" useradd -m -s /bin/sh -G sudo tester'
  --customize-hook="chroot \"\$1\" chpasswd <\"$work/chpasswd\""
  --customize-hook="install -m 0400 -o 1000 -g 1000 \"$work/password\" \"\$1/home/tester/.velko-sudo-password\""
  --customize-hook="install -m 0755 \"$work/velko-guest-init\" \"\$1/sbin/velko-guest-init\""
  --customize-hook='echo velko-guest >"$1/etc/hostname"; printf "127.0.0.1 localhost\n127.0.1.1 velko-guest\n" >"$1/etc/hosts"'
  # Packages fetched now are kept for the next image; none stays in it.
  --customize-hook='for f in "$1"/var/cache/apt/archives/*.deb; do [ -e "/var/cache/apt/archives/${f##*/}" ] || cp -l "$f" '"\"$out/debs/\""' 2>/dev/null || cp "$f" '"\"$out/debs/\""'; done' 
  --customize-hook='rm -rf "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*'
  --customize-hook="cp -L \"\$1\"/vmlinuz \"$work/vmlinuz\"; cp -L \"\$1\"/initrd.img \"$work/initrd.img\""
)
# Packages this machine already has are not fetched again: hard links into
# the guest's apt cache (copies where the folders lie apart).
seed='mkdir -p "$1/var/cache/apt/archives"; for d in /var/cache/apt/archives '"\"$out/debs\""'; do for f in "$d"/*.deb; do [ -e "$f" ] || continue; ln "$f" "$1/var/cache/apt/archives/" 2>/dev/null || cp "$f" "$1/var/cache/apt/archives/"; done; done'

echo "make-usb-guest: making the guest in $out (packages: $pkgs)"
set +e
timeout --kill-after=20 "${VELKO_GUEST_MAKE_TIMEOUT:-1200}" \
  mmdebstrap --mode=root --variant=minbase --skip=essential/unlink \
    --include="${pkgs// /,}" \
    --aptopt="Acquire::http::Timeout \"${VELKO_GUEST_HTTP_TIMEOUT:-30}\"" \
    --aptopt='Acquire::Retries "2"' \
    --dpkgopt='force-unsafe-io' \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
    --setup-hook="$seed" "${hooks[@]}" \
    bookworm "$root" ${mirror:+"$mirror"} >"$work/mmdebstrap.log" 2>&1
rc=$?
set -e
if [ $rc -ne 0 ]; then
  why="mmdebstrap ended with $rc"
  [ $rc -eq 124 ] || [ $rc -eq 137 ] && why="mmdebstrap did not end within ${VELKO_GUEST_MAKE_TIMEOUT:-1200} s"
  tail -n 15 "$work/mmdebstrap.log" >&2
  rm -rf "$root"
  fail "the guest could not be made: $why (packages not downloaded or not installed; log: $work/mmdebstrap.log)"
fi

# The root file system: its files plus room for the run's work.
used=$(du -sm "$root" | cut -f1)
truncate -s $((used + 600))M "$work/root.img"
mkfs.ext4 -q -F -L velko-guest -d "$root" "$work/root.img" || fail "mkfs.ext4 -d failed"
rm -rf "$root"

mv -f "$work/root.img" "$work/vmlinuz" "$work/initrd.img" "$out/"
install -m 0600 "$work/password" "$out/password"
rm -rf "$work"
echo "$stamp" >"$out/stamp"
echo "make-usb-guest: made $out/root.img"
