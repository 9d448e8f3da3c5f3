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
data="$top/build/bench-data"
build="$top/build/bench"
work="$build/runs"

"$top/tools/install-deps.sh" >&2

# ---- the product archive --------------------------------------------------------------------
mkdir -p "$data"
gen="$data/gen_product"
zip_file="$data/product.zip"
if [ ! -x "$gen" ] || [ "$top/bench/gen_product.cpp" -nt "$gen" ]; then
  g++ -O2 -std=c++23 -Wall -Wextra -Werror "$top/bench/gen_product.cpp" -o "$gen"
  rm -f "$zip_file"
fi
if [ ! -f "$zip_file" ]; then
  echo "unpack.sh: generating the product archive" >&2
  rm -rf "$data/tree"
  "$gen" "$data/tree" > "$data/order.txt"
  (cd "$data/tree" && TZ=UTC zip -q -0 -X -D -@ "$zip_file.tmp" < "$data/order.txt")
  mv "$zip_file.tmp" "$zip_file"
  rm -rf "$data/tree"
fi

# ---- the build with that archive embedded (packing it to XZ takes a while once) ---------------
cmake -S "$top/bench" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVINTRELA_PAYLOAD_ZIP="$zip_file" >/dev/null
cmake --build "$build" --target vintrela_unpack_bench >&2
driver="$build/vintrela_unpack_bench"
xz_file="$build/payload/payload.zip.xz"

zip_size=$(stat -c %s "$zip_file")
xz_size=$(stat -c %s "$xz_file")
echo "archive: $(zipinfo -t "$zip_file")"
echo "zip bytes: $zip_size  xz bytes: $xz_size  ratio: $(awk -v a="$xz_size" -v b="$zip_size" 'BEGIN { printf "%.1f %%", 100 * a / b }')"

# ---- the runs ---------------------------------------------------------------------------------
now() { date +%s.%N; }
# Each run starts in a fresh folder, with the previous runs' writes already on disk.
fresh() { rm -rf "$work/$1"; mkdir -p "$work/$1"; sync; }

declare -A times
peak=0
for ((i = 1; i <= runs; i++)); do
  fresh ours
  t0=$(now)
  line=$("$driver" "$work/ours")
  t1=$(now)
  times[ours]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') "
  rss=${line##*peak_rss_mib=}
  peak=$(awk -v a="$peak" -v b="$rss" 'BEGIN { print (b > a) ? b : a }')

  fresh unzip
  t0=$(now)
  xz -dc "$xz_file" > "$work/unzip.zip" && unzip -q "$work/unzip.zip" -d "$work/unzip"
  t1=$(now)
  rm -f "$work/unzip.zip"
  times[unzip]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') "

  fresh bsdtar
  t0=$(now)
  xz -dc "$xz_file" | bsdtar -xf - -C "$work/bsdtar"
  t1=$(now)
  times[bsdtar]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') "
done

# The three results must agree before their times mean anything.
diff -r "$work/ours" "$work/unzip" >/dev/null || { echo "unpack.sh: ours and unzip differ" >&2; exit 1; }
diff -r "$work/ours" "$work/bsdtar" >/dev/null || { echo "unpack.sh: ours and bsdtar differ" >&2; exit 1; }
[ "$(find "$work/ours" -type f | wc -l)" -eq "$(zipinfo -1 "$zip_file" | wc -l)" ] ||
  { echo "unpack.sh: file count differs from the archive" >&2; exit 1; }

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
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
