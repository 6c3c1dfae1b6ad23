#!/usr/bin/env bash
# Writes the seed corpora of the fuzz harnesses into fuzz/corpus with the
# project's own writers (fuzz_seeds), the disc builder (a disc around the
# demo's PS-X EXE, without its trailing zero sectors), chdman (a CHD of
# that disc) and the launcher's picture script (its smallest picture, 44 x 33
# with alpha). Run after a build: make_seeds.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target fuzz_seeds velmorant_make_disc velmorant_launcher_images
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SOURCE_DATE_EPOCH=0 "$build/velmorant_make_disc" --name SLUS_000.01 "$build/guest/demo.exe" "$work/disc"
chdman createcd -i "$work/disc.cue" -o "$work/disc.chd" -f > /dev/null
"$build/fuzz/fuzz_seeds" "$root/fuzz/corpus" --game-toml "$build/game.toml" --exe "$build/guest/demo.exe" \
    --iso "$work/disc.iso" --bin "$work/disc.bin" --cue "$work/disc.cue" --chd "$work/disc.chd" \
    --launcher-picture "$build/assets/img/brand_mark.tga"
