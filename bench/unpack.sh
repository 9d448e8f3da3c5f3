#!/usr/bin/env bash
# Unpack benchmark: our unpack_payload against the usual command-line pipelines on a product
# archive of the shipped size (1,835 stored entries, 31,429,500 bytes, one XZ stream with CRC64
# and a 64 MiB dictionary).
#
#   bench/unpack.sh [RUNS]      (default 5 runs of each)
#
# The last line reads: ratio=<our median / the fastest peer's median> peak_rss_mib=<our peak>.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
runs=${1:-5}
source "$top/bench/lib.sh"
driver="$build/vintrela_unpack_bench"

# ---- the runs ---------------------------------------------------------------------------------

for ((i = 1; i <= runs; i++)); do
  ours "$driver"
  peers .
done

# The three results must agree before their times mean anything.
diff -r "$work/ours" "$work/unzip" >/dev/null || { echo "unpack.sh: ours and unzip differ" >&2; exit 1; }
diff -r "$work/ours" "$work/bsdtar" >/dev/null || { echo "unpack.sh: ours and bsdtar differ" >&2; exit 1; }
[ "$(find "$work/ours" -type f | wc -l)" -eq "$(zipinfo -1 "$zip_file" | wc -l)" ] ||
  { echo "unpack.sh: file count differs from the archive" >&2; exit 1; }

m_ours=$(echo "${times[ours]}" | median)
m_unzip=$(echo "${times[unzip]}" | median)
m_bsdtar=$(echo "${times[bsdtar]}" | median)
echo "runs: $runs each"
echo "ours (unpack_payload):          times ${times[ours]} median ${m_ours} s"
echo "xz -dc > zip && unzip -q:       times ${times[unzip]} median ${m_unzip} s"
echo "xz -dc | bsdtar -xf -:          times ${times[bsdtar]} median ${m_bsdtar} s"
decoded_mib=$(awk -v z="$zip_size" 'BEGIN { printf "%.1f", z / 1048576 }')
echo "peak RSS goal: <= decoded $decoded_mib MiB + 64 MiB + 16 MiB = $(awk -v d="$decoded_mib" 'BEGIN { printf "%.1f", d + 80 }') MiB"
rm -rf "$work"
awk -v o="$m_ours" -v u="$m_unzip" -v b="$m_bsdtar" -v p="$peak" \
  'BEGIN { f = (u < b) ? u : b; printf "ratio=%.3f peak_rss_mib=%.1f\n", o / f, p }'
