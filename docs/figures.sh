#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The figures of the quicklook and map pages (docs/quicklook.png, docs/swaths.png),
# made again from this checkout's build, so the quicklook's stamp is this version:
#   docs/figures.sh [BUILD_DIR]        (default build/default, after its build)
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONPATH=$PWD/${1:-build/default}/python
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Four synthetic scenes; the second is untilted, its gain changing two thirds down.
$python -m czcs.synthetic "$work/scenes" --scenes 4 >"$work/scenes.txt"
$python -m czcs.archive "$work/scenes"/*.nc --output "$work/l1b" --workers 0 --quicklook >/dev/null
second=$(sed -n 2p "$work/scenes.txt")
second=$(basename "${second%.nc}")
# Written whole: a temporary beside the figure, renamed over it.
cp "$work/l1b/${second}_l1b.png" docs/.quicklook.png.new && mv docs/.quicklook.png.new docs/quicklook.png
$python -m czcs.swath_map docs/swaths.png "$work/l1b"/*_l1b.nc
echo "docs/quicklook.png docs/swaths.png: libczcs $($python -c 'import czcs; print(czcs.__version__)')"
