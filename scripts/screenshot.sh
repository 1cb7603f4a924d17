#!/usr/bin/env bash
# Starts the real window under Xvfb, opens a picture, mixes it, and saves
# what the screen shows to docs/screenshot.png.
#   scripts/screenshot.sh [picture] [rows cols]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
picture=${1:-tests/data/jpeg/ljt-testorig.jpg}
rows=${2:-3}
cols=${3:-4}

bash scripts/install-deps.sh build screen
[ -f "$picture" ] || { echo "No picture at $picture." >&2; exit 1; }

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tilora-screenshot >/dev/null

mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 640x480x24" \
  "$build/app/tilora-screenshot" "$picture" docs/screenshot.png "$rows" "$cols" 2> >(grep -v XDG_RUNTIME_DIR >&2)
echo "docs/screenshot.png"
