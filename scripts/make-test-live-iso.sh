#!/bin/sh
# Builds a small live ISO laid out like a Debian live image, for boot tests:
#   live/vmlinuz, live/initrd.img (or versioned, below), live/filesystem.packages, live/filesystem.size,
#   isolinux/ (isolinux.bin, ldlinux.c32, isolinux.cfg), boot/grub/grub.cfg,
#   .disk/info
# The kernel is the Debian installer's netboot kernel; the initrd is a busybox
# initramfs whose /init prints a marker on the console and powers off at once,
# so a test only has to wait for the marker and for QEMU to end.
#
# usage: make-test-live-iso.sh OUT.iso
# environment (optional):
#   VELKO_TEST_KERNEL   kernel to use (default: the netboot kernel)
#   VELKO_TEST_BUSYBOX  static busybox to use (default: /bin/busybox)
#   VELKO_LIVE_MARKER   text printed by /init (default: VELKO-LIVE-MARKER-OK)
#   VELKO_LIVE_VOLID    volume id (default: d-live 12 velko amd64)
#   VELKO_LIVE_KVER     kernel ABI the kernel and initrd are named after, as
#                       Debian 12 live images name them (live/vmlinuz-6.1.0-27-amd64,
#                       live/initrd.img-6.1.0-27-amd64); default: plain names
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 OUT.iso" >&2
    exit 2
fi
out=$1

kernel=${VELKO_TEST_KERNEL:-/usr/lib/debian-installer/images/12/amd64/text/debian-installer/amd64/linux}
busybox=${VELKO_TEST_BUSYBOX:-/bin/busybox}
marker=${VELKO_LIVE_MARKER:-VELKO-LIVE-MARKER-OK}
volid=${VELKO_LIVE_VOLID:-d-live 12 velko amd64}
kver=${VELKO_LIVE_KVER:-}
case $kver in
    *[!A-Za-z0-9._+-]*) echo "$0: kernel version must be letters, digits, '.', '_', '+' or '-'" >&2; exit 2 ;;
esac
vmlinuz=vmlinuz${kver:+-$kver}
initrd=initrd.img${kver:+-$kver}
isolinux_bin=/usr/lib/ISOLINUX/isolinux.bin
isohdpfx=/usr/lib/ISOLINUX/isohdpfx.bin
bios_modules=/usr/lib/syslinux/modules/bios

# The marker goes into a shell script and a kernel line: keep it to a plain word.
case $marker in
    ''|*[!A-Za-z0-9._-]*) echo "$0: marker must be letters, digits, '.', '_' or '-'" >&2; exit 2 ;;
esac

for f in "$kernel" "$busybox" "$isolinux_bin" "$bios_modules/ldlinux.c32"; do
    if [ ! -f "$f" ]; then
        echo "$0: missing $f (run scripts/install-deps.sh)" >&2
        exit 1
    fi
done
for p in cpio gzip xorriso; do
    if ! command -v "$p" >/dev/null 2>&1; then
        echo "$0: missing program $p" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# --- the initramfs -----------------------------------------------------------
rd=$work/initramfs
mkdir -p "$rd/bin" "$rd/sbin" "$rd/dev" "$rd/proc" "$rd/sys" "$rd/tmp"
cp "$busybox" "$rd/bin/busybox"
chmod 0755 "$rd/bin/busybox"
for applet in sh mount umount echo cat poweroff sleep uname; do
    ln -s busybox "$rd/bin/$applet"
done
# The kernel's own built-in initramfs already holds /dev/console, so /init has
# a console before devtmpfs is mounted.
cat > "$rd/init" <<EOF
#!/bin/sh
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
/bin/busybox mount -t devtmpfs devtmpfs /dev 2>/dev/null
exec </dev/console >/dev/console 2>&1
# Boot lines often name several consoles ("console=ttyS0,115200 console=tty0"):
# /dev/console is only the last one, so tell every active console, and the
# first serial port in any case: a boot line without console=ttyS0 (a GRUB
# entry copied from a real live image) still reaches a test's serial log.
consoles=\$(/bin/busybox cat /sys/class/tty/console/active 2>/dev/null)
case " \$consoles " in *" ttyS0 "*) ;; *) consoles="\$consoles ttyS0" ;; esac
for c in \$consoles; do
    {
        echo
        echo "$marker"
        echo "velko-live: kernel \$(/bin/busybox uname -r), cmdline: \$(/bin/busybox cat /proc/cmdline)"
    } >"/dev/\$c" 2>/dev/null
done
/bin/busybox poweroff -f
# poweroff -f does not return; should it ever, don't let init exit (panic).
while :; do /bin/busybox sleep 60; done
EOF
chmod 0755 "$rd/init"
(cd "$rd" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --owner=0:0 --quiet) \
    | gzip -9n > "$work/initrd.img"

# --- the ISO tree --------------------------------------------------------------
iso=$work/iso
mkdir -p "$iso/live" "$iso/isolinux" "$iso/boot/grub" "$iso/.disk"
cp "$kernel" "$iso/live/$vmlinuz"
cp "$work/initrd.img" "$iso/live/$initrd"
# Debian live images carry these beside the squashfs; they are small text files
# that a "live/filesystem.*" pattern finds.
printf 'busybox-static\t1:1.35.0-4+b3\nlinux-image-amd64\t6.1\n' > "$iso/live/filesystem.packages"
echo 4096 > "$iso/live/filesystem.size"
cp "$isolinux_bin" "$iso/isolinux/isolinux.bin"
for m in ldlinux.c32 libcom32.c32 libutil.c32 menu.c32; do
    cp "$bios_modules/$m" "$iso/isolinux/$m"
done
append="boot=live components console=tty0 console=ttyS0,115200 panic=-1"
cat > "$iso/isolinux/isolinux.cfg" <<EOF
SERIAL 0 115200
DEFAULT live
PROMPT 0
TIMEOUT 10
LABEL live
  MENU LABEL Live system (amd64)
  KERNEL /live/$vmlinuz
  APPEND initrd=/live/$initrd $append
EOF
cat > "$iso/boot/grub/grub.cfg" <<EOF
serial --unit=0 --speed=115200
terminal_input console serial
terminal_output console serial
set timeout=1
set default=0
menuentry "Live system (amd64)" {
  linux /live/$vmlinuz $append
  initrd /live/$initrd
}
EOF
echo "Debian GNU/Linux 12 \"Bookworm\" - Official Live amd64 (velko test image)" > "$iso/.disk/info"

mkdir -p "$(dirname "$out")"
xorriso -as mkisofs -quiet -r -J -joliet-long -V "$volid" \
    -o "$out.tmp" \
    -isohybrid-mbr "$isohdpfx" \
    -b isolinux/isolinux.bin -c isolinux/boot.cat \
    -no-emul-boot -boot-load-size 4 -boot-info-table \
    "$iso" 2>"$work/xorriso.log" || { cat "$work/xorriso.log" >&2; rm -f "$out.tmp"; exit 1; }
mv -f "$out.tmp" "$out"
