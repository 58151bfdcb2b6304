#!/usr/bin/env bash
# Generated GRUB pieces of the payload tree, run by build-payload.sh after it
# copied data/payload/ into the tree.
#
# usage: payload-extra.sh TREE
#
#   efi/boot/grub.cod         the head and tail of the GRUB2 UEFI main menu,
#                             every line enciphered under GrubCodKey with a
#                             filler character first (the plain template
#                             efi/boot/grub.cod.txt never ships)
#   boot/grub/theme/velko.png the background the GRUB themes name
#
# Environment: VELKO_CIPHER (the velko-cipher tool; looked for in the build
# folders when unset), VELKO_KEYS (default data/keys.ini).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
die() { echo "payload-extra: $*" >&2; exit 1; }

[ $# -eq 1 ] || die "usage: payload-extra.sh TREE"
tree="$1"
[ -d "$tree" ] || die "no tree folder $tree"

plain="$tree/efi/boot/grub.cod.txt"
[ -f "$plain" ] || plain="$repo/data/payload/efi/boot/grub.cod.txt"
[ -f "$plain" ] || die "missing GRUB menu template grub.cod.txt"

cipher="${VELKO_CIPHER:-}"
if [ -z "$cipher" ]; then
  for c in "$repo"/build/tools/velko-cipher/velko-cipher "$repo"/build-*/tools/velko-cipher/velko-cipher; do
    if [ -x "$c" ]; then cipher="$c"; break; fi
  done
fi
keys="${VELKO_KEYS:-$repo/data/keys.ini}"
[ -n "$cipher" ] && [ -x "$cipher" ] || die "velko-cipher not found (set VELKO_CIPHER)"
[ -f "$keys" ] || die "key file $keys missing"

mkdir -p "$tree/efi/boot"
"$cipher" lines-encipher "$plain" "$tree/efi/boot/grub.cod" \
  --keys "$keys" --key-name GrubCodKey --filler
[ -s "$tree/efi/boot/grub.cod" ] || die "velko-cipher wrote no grub.cod"
# Only the enciphered form goes into the archive.
rm -f "$tree/efi/boot/grub.cod.txt"

mkdir -p "$tree/boot/grub/theme"
if [ -f "$tree/efi/boot/VELKO.png" ]; then
  install -m 0644 "$tree/efi/boot/VELKO.png" "$tree/boot/grub/theme/velko.png"
else
  python3 "$here/make-background.py" "$tree/boot/grub/theme/velko.png"
fi
for key in main antivirus utility linux windows extra; do
  [ -f "$tree/boot/grub/theme/$key.txt" ] || die "theme file boot/grub/theme/$key.txt missing"
done
