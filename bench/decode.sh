#!/usr/bin/env bash
# Decode benchmark: our XZ layer (over the LZMA SDK's decoder) against liblzma on the product
# archive of the shipped size, each decoding the whole stream into one buffer of the decoded
# size, each in a process of its own, in alternating runs.
#
#   bench/decode.sh [RUNS]      (default 7 runs of each)
#
# The last line reads: ratio=<our median / liblzma's median> ours_rss_mib=<peak> liblzma_rss_mib=<peak>.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
runs=${1:-7}
source "$top/bench/lib.sh"
cmake --build "$build" --target vintrela_decode_bench >&2
driver="$build/vintrela_decode_bench"

declare -A secs rss
for ((i = 1; i <= runs; i++)); do
  for who in ours liblzma; do
    line=$("$driver" "$who" "$xz_file" "$zip_file")
    t=${line#decode_seconds=}
    secs[$who]+="${t%% *} "
    r=${line##*peak_rss_mib=}
    rss[$who]=$(awk -v a="${rss[$who]:-0}" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
  done
done

m_ours=$(echo "${secs[ours]}" | median)
m_lib=$(echo "${secs[liblzma]}" | median)
echo "runs: $runs each"
echo "ours (xz_stream over LzmaDec): times ${secs[ours]} median ${m_ours} s, peak RSS ${rss[ours]} MiB"
echo "liblzma:                        times ${secs[liblzma]} median ${m_lib} s, peak RSS ${rss[liblzma]} MiB"
awk -v o="$m_ours" -v l="$m_lib" -v ro="${rss[ours]}" -v rl="${rss[liblzma]}" \
  'BEGIN { printf "ratio=%.3f ours_rss_mib=%.1f liblzma_rss_mib=%.1f\n", o / l, ro, rl }'
