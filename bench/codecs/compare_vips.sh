#!/usr/bin/env bash
# Times the codec benchmarks and `vips copy` on the same 6000 × 4000 photo-like files in one run
# and prints the ratios (vips time / our time; above 1 means we are faster).
#   bench/codecs/compare_vips.sh path/to/velmora_bench_codecs
set -euo pipefail

if [[ $# -lt 1 || ! -x $1 ]]; then
    echo "usage: $0 path/to/velmora_bench_codecs" >&2
    exit 2
fi
bench=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

VELMORA_BENCH_DIR=$work "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$work/ours.json"

# Best of three runs of a vips command, in milliseconds.
vips_ms() {
    local best=""
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null
        t1=$(date +%s%N)
        local ms=$(((t1 - t0) / 1000000))
        if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
    done
    echo "$best"
}

png1=$(vips_ms vips copy "$work/photo.ppm" "$work/v1.png[compression=1]")
png6=$(vips_ms vips copy "$work/photo.ppm" "$work/v6.png[compression=6]")
pngd=$(vips_ms vips copy "$work/photo.png" "$work/vd.v")
jpge=$(vips_ms vips copy "$work/photo.ppm" "$work/ve.jpg[Q=90]")
jpgp=$(vips_ms vips copy "$work/photo.ppm" "$work/vp.jpg[Q=90,interlace]")
jpgd=$(vips_ms vips copy "$work/photo.jpg" "$work/vj.v")

/usr/bin/python3 - "$work/ours.json" "$png1" "$png6" "$pngd" "$jpge" "$jpgp" "$jpgd" <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
peer = dict(zip(["BM_PngEncode/1", "BM_PngEncode/2", "BM_PngDecode", "BM_JpegEncode/0",
                 "BM_JpegEncode/2", "BM_JpegDecode"], map(float, sys.argv[2:])))
print(f"{'benchmark (6000x4000 RGB)':<28}{'velmora ms':>12}{'vips copy ms':>14}{'ratio':>8}")
for name, ms in peer.items():
    ours = runs.get(name + "/real_time", runs.get(name))
    if ours:
        print(f"{name:<28}{ours:>12.1f}{ms:>14.1f}{ms / ours:>8.2f}")
PY
