#!/usr/bin/env bash
# Whole-process conversion times: `velmora-cli convert` beside `vips copy` on the same 6000 × 4000
# photo-like RGB files in one run, best of five each, with the ratio velmora / vips (below 1
# means we are faster).
#   bench/headless/compare_vips.sh path/to/velmora-cli
set -euo pipefail

if [[ $# -lt 1 || ! -x $1 ]]; then
    echo "usage: $0 path/to/velmora-cli" >&2
    exit 2
fi
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A photo-like picture: smooth shading, soft edges and fine grain.
/usr/bin/python3 - "$work/photo.ppm" <<'PY'
import sys
import numpy as np
from scipy.ndimage import gaussian_filter
w, h = 6000, 4000
rng = np.random.default_rng(7)
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
img = np.empty((h, w, 3), np.float32)
for c in range(3):
    coarse = gaussian_filter(rng.standard_normal((h // 8, w // 8)).astype(np.float32), 6)
    coarse = np.kron(coarse, np.ones((8, 8), np.float32))
    img[..., c] = 128 + 60 * np.sin(x / (700 + 90 * c) + y / 900) + 900 * coarse
img += rng.normal(0, 4, img.shape).astype(np.float32)
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(np.clip(img, 0, 255).astype(np.uint8).tobytes())
PY
vips copy "$work/photo.ppm" "$work/photo.png[compression=6]"
vips copy "$work/photo.ppm" "$work/photo.jpg[Q=90]"

# Best of five runs of a command, in milliseconds.
best_ms() {
    local best=""
    for _ in 1 2 3 4 5; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        local ms=$(((t1 - t0) / 1000000))
        if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
    done
    echo "$best"
}

ours_pj=$(best_ms "$cli" convert "$work/photo.png" "$work/o.jpg" --quality 90)
vips_pj=$(best_ms vips copy "$work/photo.png" "$work/v.jpg[Q=90]")
ours_jp=$(best_ms "$cli" convert "$work/photo.jpg" "$work/o.png")
vips_jp=$(best_ms vips copy "$work/photo.jpg" "$work/v.png")

printf '%-30s%12s%14s%18s\n' "convert (6000x4000 RGB)" "velmora ms" "vips copy ms" "velmora / vips"
awk -v o="$ours_pj" -v v="$vips_pj" 'BEGIN { printf "%-30s%12d%14d%18.2f\n", "PNG -> JPEG (quality 90)", o, v, o / v }'
awk -v o="$ours_jp" -v v="$vips_jp" 'BEGIN { printf "%-30s%12d%14d%18.2f\n", "JPEG -> PNG", o, v, o / v }'
printf 'sizes: ours %s / %s bytes, vips %s / %s bytes (jpg / png)\n' \
    "$(stat -c %s "$work/o.jpg")" "$(stat -c %s "$work/o.png")" \
    "$(stat -c %s "$work/v.jpg")" "$(stat -c %s "$work/v.png")"
