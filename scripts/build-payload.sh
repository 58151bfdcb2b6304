#!/usr/bin/env bash
# Builds the payload archive VELKO_1 (a 7z archive) from Debian packages.
#
# usage: build-payload.sh OUTFILE [WORKDIR]
#
# OUTFILE  the archive to write (replaced when it exists)
# WORKDIR  folder for the tree that becomes the archive; a temporary folder
#          is used and removed when it is not given
#
# Environment:
#   VELKO_CIPHER  path of the velko-cipher tool; when unset the script looks
#                 for it in the usual build folders. Without it the menu
#                 template _ISO_/BOOT/VELKO.cod cannot be enciphered and is
#                 left out (a warning says so).
#   VELKO_KEYS    key file for velko-cipher (default: data/keys.ini)
#
# Every syslinux piece (installer, ldlinux, .c32 modules, isolinux.bin,
# memdisk) must come from one syslinux version: ldlinux.sys written by the
# installer refuses an ldlinux.c32 of another build. The script checks the
# Debian packages agree before it copies anything.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"

die() { echo "build-payload: $*" >&2; exit 1; }
warn() { echo "build-payload: warning: $*" >&2; }

[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: build-payload.sh OUTFILE [WORKDIR]"
out="$1"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

if [ $# -eq 2 ]; then
  work="$2"
  mkdir -p "$work"
  cleanup_work=0
else
  work="$(mktemp -d)"
  cleanup_work=1
fi
work="$(cd "$work" && pwd)"
tree="$work/tree"
gen="$work/gen"
cleanup() { if [ "$cleanup_work" = 1 ]; then rm -rf "$work"; fi; }
trap cleanup EXIT
rm -rf "$tree" "$gen"
mkdir -p "$tree" "$gen"

need_file() { [ -f "$1" ] || die "missing $1 (run scripts/install-deps.sh)"; }
need_tool() { command -v "$1" >/dev/null 2>&1 || die "missing tool $1 (run scripts/install-deps.sh)"; }

# ---------------------------------------------------------------- sources
SYSLINUX_BIN=/usr/bin/syslinux
BIOS_MODULES=/usr/lib/syslinux/modules/bios
ISOLINUX_BIN=/usr/lib/ISOLINUX/isolinux.bin
MEMDISK=/usr/lib/syslinux/memdisk
MBR_BIN=/usr/lib/syslinux/mbr/mbr.bin
GENISOIMAGE=/usr/bin/genisoimage
WGET=/usr/bin/wget
UNICODE_PF2=/usr/share/grub/unicode.pf2
REFIND_DIR=/usr/share/refind/refind
MEMTEST_BIN=/boot/memtest86+x64.bin
MEMTEST_EFI=/boot/memtest86+x64.efi
IPXE_LKRN=/usr/lib/ipxe/ipxe.lkrn
IPXE_EFI=/usr/lib/ipxe/ipxe.efi
PCI_IDS=/usr/share/misc/pci.ids

for f in "$SYSLINUX_BIN" "$BIOS_MODULES/ldlinux.c32" "$ISOLINUX_BIN" "$MEMDISK" "$MBR_BIN" \
         "$GENISOIMAGE" "$WGET" "$UNICODE_PF2" "$REFIND_DIR/refind_x64.efi" \
         "$MEMTEST_BIN" "$MEMTEST_EFI" "$IPXE_LKRN" "$IPXE_EFI" "$PCI_IDS"; do
  need_file "$f"
done
for t in 7z grub-mkimage python3 dpkg-query; do need_tool "$t"; done

# One syslinux version for all pieces: compare the upstream versions of the
# three packages (binNMU and Debian revisions may differ, the source may not).
upstream_of() {
  local v
  v="$(dpkg-query -W -f='${Version}' "$1" 2>/dev/null)" || die "package $1 not installed"
  v="${v%+b[0-9]*}"          # binary rebuild suffix
  echo "${v%-*}"             # Debian revision
}
sv="$(upstream_of syslinux)"
for p in syslinux-common isolinux; do
  [ "$(upstream_of "$p")" = "$sv" ] || die "syslinux pieces differ: syslinux $sv, $p $(upstream_of "$p")"
done
SYSLINUX_VERSION_LINE="$("$SYSLINUX_BIN" --version 2>&1 | head -n1 || true)"
echo "build-payload: syslinux package version $sv ($SYSLINUX_VERSION_LINE)"

# ------------------------------------------------------------ tools at top
# Members extracted flat into tools/ by the program: the installer and the
# image builder (the burner is the system's cdrskin); wget sits in a folder of its own because the
# program extracts "wget_linux" into tools/wget and runs ./wget there.
install -m 0755 "$SYSLINUX_BIN" "$tree/syslinux_linux"
install -m 0755 "$GENISOIMAGE" "$tree/genisoimage"
# The BIOS boot code the bootable step writes to the drive's MBR (440 bytes:
# it starts the active partition's loader).
install -m 0644 "$MBR_BIN" "$tree/mbr.bin"
[ "$(stat -c %s "$tree/mbr.bin")" = 440 ] || die "$MBR_BIN is not 440 bytes of boot code"
mkdir -p "$tree/wget_linux"
install -m 0755 "$WGET" "$tree/wget_linux/wget"

# menu.lst: the self-tests extract it and append a line; it is also a small
# GRUB legacy style menu kept for users who chain a GRUB legacy loader.
cat > "$tree/menu.lst" <<'EOF'
# menu.lst of VELKO Tallimor
# The BIOS menus of a VELKO drive are syslinux menus (/syslinux.cfg);
# this file is kept for GRUB legacy compatible loaders.
timeout 30
default 0

title Boot the VELKO syslinux menu
find --set-root /VELKO/ldlinux.sys
chainloader /VELKO/ldlinux.sys

title Boot from the first hard disk
rootnoverify (hd1)
chainloader +1

title Reboot
reboot

title Power off
halt
EOF

# ----------------------------------------------------- isolinux / syslinux
iso="$tree/ISO/isolinux"
mkdir -p "$iso/VELKO"
# All BIOS modules: "ISO/isolinux/*.*" lands them in the root of the tree
# (isolinux started from /VELKO and absolute module paths like /vesamenu.c32
# look there), "ISO/isolinux/*.C32" lands the same files in /VELKO (the
# syslinux install folder, searched first for libraries).
cp "$BIOS_MODULES"/*.c32 "$iso/"
chmod 0644 "$iso"/*.c32
install -m 0644 "$MEMDISK" "$iso/memdisk"
install -m 0644 "$ISOLINUX_BIN" "$iso/VELKO/isolinux.bin"

cat > "$iso/copyng_VELKO" <<EOF
VELKO Tallimor - boot files of this drive

The boot files on this drive are free software taken unchanged from
Debian packages. Their sources are available from Debian
(https://sources.debian.org) under the names given here.

  syslinux $sv (ldlinux, *.c32 modules, isolinux.bin, memdisk)
      GNU General Public License version 2 or later
  GRUB 2 (efi/GRUB2, boot/grub)      GNU General Public License version 3 or later
  rEFInd (efi/boot/refind*)          GNU General Public License version 3
  Memtest86+ (VELKO/memtest86.bin)   GNU General Public License version 2
  iPXE (VELKO/ipxe.lkrn)             GNU General Public License version 2
  PCI ID list (VELKO/pci.ids)        GNU General Public License version 2 or later,
                                     or the 3-clause BSD licence (Debian package pci.ids)
  GNU Unifont glyphs (unicode.pf2)   GNU General Public License version 2 or later,
                                     with the font embedding exception

The menus, pictures and texts written by VELKO Tallimor are distributed
under the GNU General Public License version 3 or later.
EOF

# Marker file: the GRUB loaders look for /VELKO/VELKO to find the drive.
printf 'VELKO Tallimor boot folder\n' > "$iso/VELKO/VELKO"

python3 "$here/make-background.py" "$iso/VELKO/VELKO.png"
cat > "$iso/VELKO/LICENSE_png" <<'EOF'
VELKO.png is drawn by the VELKO Tallimor build (scripts/make-background.py)
and is distributed under the same licence as the program, the GNU General
Public License version 3 or later.
EOF

{
  printf '\f'
  cat <<'EOF'
                          VELKO Tallimor - help

  Arrow keys     move through the menu
  Enter          start the chosen entry or open the chosen menu
  Tab            edit the command line of the chosen entry
  Esc            leave this help page; in a menu, go back to the boot prompt
  F1             show this page

  Menu Tools     memory test, network boot, hardware details and booting
                 the hard disks of this computer
  Categories     one menu per kind of system on this drive: antivirus
                 rescue disks, utilities, Linux live systems, Windows and
                 your own Extra entries

  A system that does not start: try its entry again with the Tab key and
  remove "quiet" or "splash", or add "nomodeset" for graphics problems.

  Press Esc to return to the menu.
EOF
} > "$iso/VELKO/help.msg"

# Tools reached from VELKO/tools.cfg (catalog QEB_TLS.xml)
install -m 0644 "$MEMTEST_BIN" "$iso/VELKO/memtest86.bin"
install -m 0644 "$IPXE_LKRN" "$iso/VELKO/ipxe.lkrn"
# The hardware detection tool names its devices from this list (pciids=).
install -m 0644 "$PCI_IDS" "$iso/VELKO/pci.ids"

# ------------------------------------------------------------- UEFI files
mkdir -p "$tree/efi/GRUB2" "$tree/efi/boot" "$tree/efi/tools" "$tree/boot/grub/fonts"

# Modules built into the loaders. grub-mkimage loads nothing from the drive
# at run time (the drive carries no module folder), so everything a menu
# may use is put in: file systems, partition maps, menus, kernels, chain
# loading, searching, graphics, fonts and the serial console.
GRUB_MODULES="part_msdos part_gpt fat iso9660 udf ext2 ntfs exfat
  normal configfile linux loopback chain search search_fs_file search_fs_uuid
  search_label gfxterm gfxterm_background gfxmenu png jpeg all_video font
  echo test regexp serial terminal probe ls cat help reboot halt sleep
  minicmd true loadenv gzio xzio efi_gop efi_uga video"

# Early configuration: a firmware may hand GRUB a device other than the
# drive; find the drive by its marker file before normal mode reads
# $prefix/grub.cfg. The embedded stage knows no "if", so the search is
# unconditional (when it finds nothing, root stays as the firmware set it).
cat > "$gen/early.cfg" <<'EOF'
search --no-floppy --set=root --file /VELKO/VELKO
set prefix=($root)/boot/grub
EOF

make_grub() { # $1 target, $2 output
  # shellcheck disable=SC2086
  grub-mkimage -O "$1" -p /boot/grub -c "$gen/early.cfg" -o "$2" $GRUB_MODULES
}
make_grub x86_64-efi "$tree/efi/GRUB2/bootx64.efi"
make_grub i386-efi "$tree/efi/GRUB2/bootia32.efi"
# Firmware that starts \EFI\boot\grubx64.efi through a first-stage loader
# gets the same GRUB.
cp "$tree/efi/GRUB2/bootx64.efi" "$tree/efi/GRUB2/grubx64.efi"

# rEFInd: Debian ships the 64-bit loader only. refind_x64.efi is the loader
# of a drive built directly, Volume_x64.efi the one of a drive built through
# the staging folder; both are the same program here.
install -m 0644 "$REFIND_DIR/refind_x64.efi" "$tree/efi/boot/refind_x64.efi"
install -m 0644 "$REFIND_DIR/refind_x64.efi" "$tree/efi/boot/Volume_x64.efi"
cp -r "$REFIND_DIR/icons" "$tree/efi/boot/icons"
if [ -d "$REFIND_DIR/drivers_x64" ]; then
  cp -r "$REFIND_DIR/drivers_x64" "$tree/efi/boot/drivers_x64"
fi
cat > "$tree/efi/boot/refind.conf" <<'EOF'
# rEFInd settings of a VELKO drive
timeout 20
use_nvram false
scanfor manual,external,optical,internal
# the drive's own GRUB menu, when GRUB is installed beside rEFInd
menuentry "VELKO GRUB2 menu" {
    loader /efi/GRUB2/bootx64.efi
}
EOF

install -m 0644 "$UNICODE_PF2" "$tree/efi/boot/unicode.pf2"
install -m 0644 "$UNICODE_PF2" "$tree/boot/grub/fonts/unicode.pf2"
cp "$iso/VELKO/VELKO.png" "$tree/efi/boot/VELKO.png"

# UEFI tools for the GRUB menus (no UEFI shell in Debian: see report)
install -m 0644 "$MEMTEST_EFI" "$tree/efi/tools/memtest86.efi"
install -m 0644 "$IPXE_EFI" "$tree/efi/tools/ipxe.efi"

# -------------------------------------------------- automatic Extra item
# _ISO_/BOOT/VELKO.cod: the menu of the automatic Extra item, every line
# enciphered (with a filler character first) under VelkoCodKey. The plain
# menu is a GRUB2 script that offers every ISO image of /_ISO_ through its
# own loopback.cfg.
cat > "$gen/VELKO.EXT" <<'EOF'
# VELKO Tallimor - ISO images of the folder /_ISO_
set timeout=30
for velkoiso in /_ISO_/*.iso /_ISO_/*.ISO; do
  if [ -f "$velkoiso" ]; then
    menuentry "Boot $velkoiso" "$velkoiso" {
      set iso_path="$2"
      export iso_path
      loopback velkoloop "$2"
      set root=(velkoloop)
      if [ -f /boot/grub/loopback.cfg ]; then
        configfile /boot/grub/loopback.cfg
      else
        echo "This image has no /boot/grub/loopback.cfg"
        sleep 5
      fi
    }
  fi
done
menuentry "<== back" {
  configfile /boot/grub/grub.cfg
}
EOF
cipher="${VELKO_CIPHER:-}"
if [ -z "$cipher" ]; then
  for c in "$repo"/build/tools/velko-cipher/velko-cipher "$repo"/build-*/tools/velko-cipher/velko-cipher; do
    if [ -x "$c" ]; then cipher="$c"; break; fi
  done
fi
keys="${VELKO_KEYS:-$repo/data/keys.ini}"
if [ -n "$cipher" ] && [ -x "$cipher" ] && [ -f "$keys" ]; then
  mkdir -p "$tree/_ISO_/BOOT"
  "$cipher" lines-encipher "$gen/VELKO.EXT" "$tree/_ISO_/BOOT/VELKO.cod" \
    --keys "$keys" --key-name VelkoCodKey --filler
  [ -s "$tree/_ISO_/BOOT/VELKO.cod" ] || die "velko-cipher wrote no VELKO.cod"
else
  # STEP LEFT OPEN: without velko-cipher the template cannot be made.
  warn "velko-cipher not found (set VELKO_CIPHER): _ISO_/BOOT/VELKO.cod left out"
fi

# ------------------------------------------------ pieces added from data/payload and scripts/payload-extra.sh
# data/payload/ holds files other parts of the project add verbatim (GRUB
# menu template, themes); payload-extra.sh may add generated ones.
if [ -d "$repo/data/payload" ]; then
  cp -r "$repo/data/payload/." "$tree/"
fi
if [ -f "$here/payload-extra.sh" ]; then
  bash "$here/payload-extra.sh" "$tree"
fi

# ------------------------------------------------------------------ check
missing=0
while IFS= read -r m; do
  case "$m" in ''|'#'*) continue ;; esac
  if [ "$m" = "_ISO_/BOOT/VELKO.cod" ] && [ ! -e "$tree/$m" ]; then
    continue   # warned about above
  fi
  if [ ! -e "$tree/$m" ]; then
    echo "build-payload: promised member missing: $m" >&2
    missing=1
  fi
done < "$here/payload-members.txt"
[ "$missing" = 0 ] || die "tree incomplete"

# No file in the tree may be writable by others.
chmod -R go-w "$tree"

# ---------------------------------------------------------------- archive
mkdir -p "$(dirname "$out")"
rm -f "$out" "$out.tmp.7z"
(cd "$tree" && 7z a -t7z -mx=9 -bd -y "$out.tmp.7z" . >/dev/null)
mv -f "$out.tmp.7z" "$out"
echo "build-payload: wrote $out (syslinux $sv)"
