#!/bin/sh
# Lays out a fresh demo bench for the emulated instrument: devices.ini (a
# KR714 beside an FT232R cable and a two-channel FT2232H) and the KR714's
# EEPROM image kr714.bin, which still holds product ID 0x7FD0.
#
#   emulator/demo/make-demo-folder.sh FOLDER [PATH/TO/ft232h_image]
#
# The image tool defaults to build/emulator/ft232h_image. Running it again
# on the same folder puts the instrument back to its unconverted state.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 FOLDER [PATH/TO/ft232h_image]" >&2
    exit 2
fi
folder=$1
here=$(cd "$(dirname "$0")" && pwd)
image_tool=${2:-$here/../../build/emulator/ft232h_image}

mkdir -p "$folder"
cp "$here/devices.ini" "$folder/devices.ini"
"$image_tool" "$folder/kr714.bin" \
    --vid 0x0403 --pid 0x7FD0 \
    --manufacturer VORTALEX --description "KR714 Spectrometer" --serial VX7140425 \
    --max-power 200
rm -f "$folder/trace.log"
