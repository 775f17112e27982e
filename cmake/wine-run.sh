#!/usr/bin/env bash
# Runs a cross-built Windows test program under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
exec /usr/lib/wine/wine64 "$@"
