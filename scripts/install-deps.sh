#!/usr/bin/env bash
# Installs every Debian package the project builds with, runs, and tests with.
# Idempotent: packages already present are left alone; afterwards each tool
# the project calls is looked up, since packages can vanish between sessions.
set -euo pipefail

BUILD_PKGS=(build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6 fonts-dejavu-core
  adwaita-icon-theme
  libpugixml-dev libssl-dev qtkeychain-qt6-dev
  libgtest-dev libgmock-dev googletest clang-format-14)
RUNTIME_PKGS=(p7zip-full wget syslinux syslinux-common syslinux-utils isolinux
  extlinux mtools dosfstools genisoimage xorriso e2fsprogs fdisk lsof sudo
  iputils-ping cdrskin qemu-system-x86 qemu-system-gui qemu-utils ovmf grub-efi-amd64-bin
  grub-efi-ia32-bin grub-pc-bin grub-common refind ntfs-3g xvfb xauth
  util-linux coreutils procps pci.ids
  qt6-translations-l10n)
FIXTURE_PKGS=(memtest86+ ipxe grub-rescue-pc busybox-static cpio
  debian-installer-12-netboot-amd64 python3 dbus mmdebstrap x11-utils bindfs fuse3 openbox)
# The USB-stick test's Debian guest (made by scripts/make-usb-guest.sh with
# mmdebstrap, never installed here): the kernel, udev, the libraries the
# program and its guest test link, and the tools the program calls on a
# user's machine. No QEMU, OVMF, Xvfb or build tools.
GUEST_PKGS=(linux-image-amd64 udev kmod mount util-linux procps sudo passwd
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 libqt6svg6
  libqt6test6 qt6-qpa-plugins fonts-dejavu-core libpugixml1v5 libssl3
  libqt6keychain1 p7zip-full wget syslinux syslinux-common mtools dosfstools
  genisoimage e2fsprogs fdisk lsof)
if [ "${1:-}" = "--guest-packages" ]; then
  echo "${GUEST_PKGS[@]}"
  exit 0
fi

ALL=("${BUILD_PKGS[@]}" "${RUNTIME_PKGS[@]}" "${FIXTURE_PKGS[@]}")

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${ALL[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # refind's post-install step would try to write to this machine's ESP.
  echo "refind refind/install_to_esp boolean false" | $SUDO debconf-set-selections || true
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Every tool the program, its build scripts and its tests call.
TOOLS=(cmake ninja ccache clang-format-14 7z wget syslinux mcopy mdir mmd mkfs.vfat fatlabel
  genisoimage xorriso mke2fs sfdisk fdisk lsof sudo ping cdrskin qemu-system-x86_64
  qemu-img grub-mkimage grub-mkstandalone grub-script-check Xvfb xvfb-run openbox xprop
  busybox cpio dd dbus-daemon mmdebstrap xwininfo bindfs fusermount3)
FILES=(/usr/lib/p7zip/7z /usr/lib/p7zip/7z.so /usr/lib/syslinux/mbr/mbr.bin
  /usr/lib/syslinux/modules/bios/ldlinux.c32 /usr/lib/ISOLINUX/isolinux.bin
  /usr/lib/syslinux/memdisk /usr/share/ovmf/OVMF.fd
  /usr/lib/grub/x86_64-efi/linux.mod /usr/lib/grub/i386-efi/linux.mod
  /usr/lib/memtest86+/memtest86+x64.iso /usr/lib/ipxe/ipxe.iso
  /usr/lib/grub-rescue/grub-rescue-cdrom.iso /usr/share/refind/refind/refind_x64.efi
  /usr/share/misc/pci.ids)
bad=0
for t in "${TOOLS[@]}"; do
  if ! PATH="$PATH:/usr/sbin:/sbin" command -v "$t" >/dev/null 2>&1; then
    echo "install-deps: tool missing after install: $t" >&2; bad=1
  fi
done
for f in "${FILES[@]}"; do
  [ -e "$f" ] || { echo "install-deps: file missing after install: $f" >&2; bad=1; }
done
exit $bad
