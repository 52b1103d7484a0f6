#!/usr/bin/env bash
# Times BM_Composite20x4096 and `vips composite` (Over) on the same 20 RGBA layers of 4096 x 4096
# in one run and prints the ratios: our time on every core against libvips's, and our 1-thread
# time against our time on every core. The benchmark writes its layers as raw RGBA with each
# layer's opacity folded into alpha; vips reads them as .v images, so its time is the composite
# and the write of its 8-bit result.
#   bench/compose/compare_vips.sh [path/to/velmora_bench_compose]
set -euo pipefail

bench=${1:-build/compose/bench/compose/velmora_bench_compose}
base=/dev/shm
[[ -w $base ]] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/velmora_compose.XXXXXX")
trap 'rm -rf "$work"' EXIT

VELMORA_BENCH_DIR=$work "$bench" --benchmark_filter=BM_Composite20x4096 \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$work/ours.json"

inputs=()
for i in $(seq 0 19); do
    vips rawload "$work/layer$i.raw" "$work/layer$i.v" 4096 4096 4
    vips copy "$work/layer$i.v" "$work/l$i.v[]" --interpretation srgb
    rm -f "$work/layer$i.raw" "$work/layer$i.v"
    inputs+=("$work/l$i.v")
done

# Best of three runs, in milliseconds.
best=""
for _ in 1 2 3; do
    t0=$(date +%s%N)
    vips composite "${inputs[*]}" "$work/out.v" 2  # 2: over
    t1=$(date +%s%N)
    ms=$(((t1 - t0) / 1000000))
    if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
    rm -f "$work/out.v"
done

/usr/bin/python3 - "$work/ours.json" "$best" <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
one = next(v for k, v in runs.items() if "threads:1/" in k)
many = next(v for k, v in runs.items() if "threads:16/" in k)
vips = float(sys.argv[2])
print(f"{'20 layers 4096x4096 RGBA8':<34}{'ms':>10}")
print(f"{'velmora, 1 thread':<34}{one:>10.1f}")
print(f"{'velmora, 16 threads':<34}{many:>10.1f}")
print(f"{'vips composite over':<34}{vips:>10.1f}")
print(f"velmora / vips: {many / vips:.2f} (target at most 0.5)")
print(f"1 thread / 16 threads: {one / many:.1f}x (target at least 8)")
PY
