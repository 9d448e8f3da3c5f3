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
