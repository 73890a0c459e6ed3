#!/usr/bin/env bash
# The peak memory of compression on a machine of many cores, whatever this
# one has: a generated backup through the block compressor into nothing, on
# as many threads as CORES cores start by default (-T0), at each format's
# default level (budget 64 MiB) and at its highest (budget 512 MiB). The
# backups are large enough that every block in flight is filled: the highest
# levels take longer, so theirs are smaller.
# Usage: bench/compressor_memory.sh [cores] [MiB at the default levels] [MiB at the highest]
#   (needs GNU time: apt-get install time)
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-64} size=${2:-256} high_size=${3:-64}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target compressor_memory >/dev/null

printf '%-6s %5s %8s %10s %10s %8s  %s\n' format level "MiB in" "peak KiB" "budget KiB" wall "compressor's count"
status=0
for run in "gzip 6 $size 64" "zstd 3 $size 64" "lz4 1 $size 64" \
           "gzip 9 $high_size 512" "zstd 19 $high_size 512" "lz4 12 $high_size 512"; do
  read -r format level mib budget <<<"$run"
  report=$( { /usr/bin/time -f '%M %e' build/compressor_memory "$format" "$level" "$cores" $((mib << 20)); } 2>&1)
  read -r kib wall <<<"$(tail -1 <<<"$report")"
  printf '%-6s %5s %8s %10s %10s %7ss  %s\n' "$format" "-$level" "$mib" "$kib" $((budget << 10)) "$wall" \
    "$(head -1 <<<"$report")"
  [ "$kib" -le $((budget << 10)) ] || { echo "  over the budget"; status=1; }
done
exit $status
