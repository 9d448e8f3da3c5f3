# Shared by the benchmarks: the product archive of the shipped size, the build that embeds it,
# and small helpers. Source it after setting `top`; it sets data, build, work, zip_file, xz_file,
# zip_size and xz_size.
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
  echo "bench: generating the product archive" >&2
  rm -rf "$data/tree"
  "$gen" "$data/tree" > "$data/order.txt"
  (cd "$data/tree" && TZ=UTC zip -q -0 -X -D -@ "$zip_file.tmp" < "$data/order.txt")
  mv "$zip_file.tmp" "$zip_file"
  rm -rf "$data/tree"
fi

# ---- the build with that archive embedded (packing it to XZ takes a while once) ---------------
cmake -S "$top/bench" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVINTRELA_PAYLOAD_ZIP="$zip_file" >/dev/null
cmake --build "$build" --target vintrela_unpack_bench vintrela_install_bench >&2
xz_file="$build/payload/payload.zip.xz"

zip_size=$(stat -c %s "$zip_file")
xz_size=$(stat -c %s "$xz_file")
echo "archive: $(zipinfo -t "$zip_file")"
echo "zip bytes: $zip_size  xz bytes: $xz_size  ratio: $(awk -v a="$xz_size" -v b="$zip_size" 'BEGIN { printf "%.1f %%", 100 * a / b }')"

now() { date +%s.%N; }
# Each run starts in a fresh folder, with the previous runs' writes already on disk.
fresh() { rm -rf "$work/$1"; mkdir -p "$work/$1"; sync; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# One timed run of each tool. `ours DRIVER` runs a driver of ours into $work/ours and keeps the
# largest peak RSS it reports; `peers SUBFOLDER [FILE]` runs both peer pipelines into
# $work/<peer>/SUBFOLDER and, when FILE is given, copies it there as "uninstall.exe", as an
# install does. Times collect in `times`, the largest peak in `peak`.
declare -A times
peak=0
ours() {
  fresh ours
  local t0 t1 line
  t0=$(now)
  line=$("$1" "$work/ours")
  t1=$(now)
  times[ours]+="$(elapsed "$t0" "$t1") "
  peak=$(awk -v a="$peak" -v b="${line##*peak_rss_mib=}" 'BEGIN { print (b > a) ? b : a }')
}
peers() {
  local sub=$1 extra=${2:-} t0 t1
  fresh unzip
  t0=$(now)
  mkdir -p "$work/unzip/$sub"
  xz -dc "$xz_file" > "$work/unzip.zip"
  unzip -q "$work/unzip.zip" -d "$work/unzip/$sub"
  [ -z "$extra" ] || cp "$extra" "$work/unzip/$sub/uninstall.exe"
  t1=$(now)
  rm -f "$work/unzip.zip"
  times[unzip]+="$(elapsed "$t0" "$t1") "

  fresh bsdtar
  t0=$(now)
  mkdir -p "$work/bsdtar/$sub"
  xz -dc "$xz_file" | bsdtar -xf - -C "$work/bsdtar/$sub"
  [ -z "$extra" ] || cp "$extra" "$work/bsdtar/$sub/uninstall.exe"
  t1=$(now)
  times[bsdtar]+="$(elapsed "$t0" "$t1") "
}
