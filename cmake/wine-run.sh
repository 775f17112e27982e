#!/usr/bin/env bash
# Runs a cross-built Windows test program under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
# With ZELTO_WINE_TEMPLATE naming a prepared prefix, every run gets a prefix of its own made from
# it (so no two tests share %APPDATA%, the registry or ProgramData) and removed afterwards; the
# template's Windows folder is only linked, since nothing writes there. Otherwise the program
# runs in the caller's WINEPREFIX.
if [ -z "${ZELTO_WINE_TEMPLATE:-}" ]; then
  exec /usr/lib/wine/wine64 "$@"
fi
set -u
prefix="$(mktemp -d "${ZELTO_WINE_RUNS:-${TMPDIR:-/tmp}}/zelto-wine-run.XXXXXX")"
cleanup() {
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for entry in "$ZELTO_WINE_TEMPLATE"/* "$ZELTO_WINE_TEMPLATE"/.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  [ "$(basename "$entry")" = drive_c ] || cp -a "$entry" "$prefix/"
done
mkdir "$prefix/drive_c"
for entry in "$ZELTO_WINE_TEMPLATE"/drive_c/*; do
  if [ "$(basename "$entry")" = windows ]; then
    cp -al "$entry" "$prefix/drive_c/"
  else
    cp -a "$entry" "$prefix/drive_c/"
  fi
done
export WINEPREFIX="$prefix"
# A wineserver that holds none of the caller's pipes, so the caller sees the end of the run.
wineserver -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 "$@"
