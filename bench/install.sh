#!/usr/bin/env bash
# Install benchmark: one whole install_product of a product archive of the shipped size into a
# fresh stand-in machine (stop check, folders, unpack, uninstaller copy, shortcuts, registry),
# against the usual pipelines followed by a copy of the setup program into the folder.
#
#   bench/install.sh [RUNS]     (default 5 runs of each)
#
# The last line reads: ratio=<our median / the fastest peer's median> peak_rss_mib=<our peak>.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
runs=${1:-5}
source "$top/bench/lib.sh"
driver="$build/vintrela_install_bench"
folder="Program Files/Vintrela"

for ((i = 1; i <= runs; i++)); do
  ours "$driver"
  peers "$folder" "$driver"
done

# The product files must agree before the times mean anything.
for peer in unzip bsdtar; do
  diff -r "$work/ours/$folder" "$work/$peer/$folder" >/dev/null ||
    { echo "install.sh: ours and $peer differ" >&2; exit 1; }
done
[ -f "$work/ours/ProgramData/Microsoft/Windows/Start Menu/Programs/Vintrela/Vintrela.lnk" ] ||
  { echo "install.sh: no Start Menu shortcut" >&2; exit 1; }

m_ours=$(echo "${times[ours]}" | median)
m_unzip=$(echo "${times[unzip]}" | median)
m_bsdtar=$(echo "${times[bsdtar]}" | median)
echo "runs: $runs each"
echo "ours (install_product):              times ${times[ours]} median ${m_ours} s"
echo "xz -dc > zip && unzip -q && cp:      times ${times[unzip]} median ${m_unzip} s"
echo "xz -dc | bsdtar -xf - && cp:         times ${times[bsdtar]} median ${m_bsdtar} s"
decoded_mib=$(awk -v z="$zip_size" 'BEGIN { printf "%.1f", z / 1048576 }')
echo "peak RSS goal: <= decoded $decoded_mib MiB + 64 MiB + 16 MiB = $(awk -v d="$decoded_mib" 'BEGIN { printf "%.1f", d + 80 }') MiB"
rm -rf "$work"
awk -v o="$m_ours" -v u="$m_unzip" -v b="$m_bsdtar" -v p="$peak" \
  'BEGIN { f = (u < b) ? u : b; printf "ratio=%.3f peak_rss_mib=%.1f\n", o / f, p }'
