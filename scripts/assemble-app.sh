#!/usr/bin/env bash
# Assembles the program folder: the executable with its guard velko-guard,
# 7z and 7z.so beside it, the payload archive VELKO_1, CFG/ with the
# enciphered catalogs, the key settings and the licence, and the empty work
# folders.
# usage: assemble-app.sh APPDIR VELKO_EXE VELKO_CIPHER_EXE VELKO_GUARD_EXE
set -euo pipefail
app=$1; exe=$2; cipher=$3; guard=$4
src=$(cd "$(dirname "$0")/.." && pwd)

mkdir -p "$app"/{CFG,languages,tools,ISO,Temp,log}
install -m 0755 "$exe" "$app/velko"
# The program looks for its guard beside itself only.
install -m 0755 "$guard" "$app/velko-guard"
# 7z loads its codecs from 7z.so beside the real binary, so both are copied.
install -m 0755 /usr/lib/p7zip/7z "$app/7z"
install -m 0644 /usr/lib/p7zip/7z.so "$app/7z.so"

install -m 0644 "$src/data/keys.ini" "$app/CFG/keys.ini"
[ -f "$src/data/license.txt" ] && install -m 0644 "$src/data/license.txt" "$app/CFG/license.txt"
if compgen -G "$src/data/languages/*.po" >/dev/null; then
  install -m 0644 "$src"/data/languages/*.po "$app/languages/"
fi

for xml in "$src"/data/catalogs/*.xml; do
  [ -e "$xml" ] || continue
  "$cipher" catalog-encipher "$xml" "$app/CFG/$(basename "$xml")" --keys "$src/data/keys.ini"
done

if [ -x "$src/scripts/build-payload.sh" ] || [ -f "$src/scripts/build-payload.sh" ]; then
  VELKO_CIPHER="$cipher" VELKO_KEYS="$src/data/keys.ini" \
    bash "$src/scripts/build-payload.sh" "$app/VELKO_1"
fi
