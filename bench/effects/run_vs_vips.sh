#!/bin/bash
# Runs BM_DropShadowStrokeGlow4096 (best of five) and, in the same run, times libvips' gaussblur with sigma 10
# on a 4096 x 4096 one-band float plane (best of five); prints both and their ratio.
# Usage: run_vs_vips.sh <path to velmora_bench_effects>
set -euo pipefail
bench=${1:?path to velmora_bench_effects}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ours=$("$bench" --benchmark_filter=BM_DropShadowStrokeGlow4096 --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_DropShadowStrokeGlow4096.*_min/ { print $3 }')

vips gaussnoise "$tmp/plane.v" 4096 4096 >/dev/null
best=""
for _ in 1 2 3 4 5; do
    t0=$(date +%s%N)
    vips gaussblur "$tmp/plane.v" "$tmp/out.v" 10 --precision float
    t1=$(date +%s%N)
    ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')
    if [ -z "$best" ] || awk -v m="$ms" -v b="$best" 'BEGIN { exit !(m < b) }'; then best=$ms; fi
done

echo "velmora three effects (drop shadow 20, stroke 3, outer glow 15), best of 5: ${ours} ms"
echo "libvips gaussblur sigma 10, 4096x4096 float, best of 5: ${best} ms"
awk -v a="$ours" -v b="$best" 'BEGIN { printf "ratio: %.2fx (target at most 3x)\n", a / b }'
