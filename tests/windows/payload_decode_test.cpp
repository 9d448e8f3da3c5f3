// The embedded payload decoded under Windows must give what the host packed: the XZ layer the
// very archive that the build compressed, the unpack the files that bsdtar extracts from it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "install/payload.h"
#include "install/xz_stream.h"
#include "temp_folder.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The build's files as Windows programs under Wine see the host's root: on drive Z:.
fs::path host_file(const char* unix_path) {
    return fs::path("Z:" + std::string(unix_path));
}

Bytes file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Every file under `root` by its relative name (UTF-8, "/" between parts) with its content.
std::map<std::string, Bytes> tree(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::u8string name = e.path().lexically_relative(root).generic_u8string();
        files[std::string(name.begin(), name.end())] = file_bytes(e.path());
    }
    return files;
}

TEST(WindowsPayload, DecodesToTheArchiveTheHostPacked) {
    const Bytes packed = file_bytes(host_file(VINTRELA_PAYLOAD_ZIP_FILE));
    ASSERT_FALSE(packed.empty()) << VINTRELA_PAYLOAD_ZIP_FILE;
    const auto layout = read_xz_layout(payload_bytes());
    ASSERT_TRUE(layout) << layout.error();
    ASSERT_EQ(layout->decoded_size, packed.size());

    Bytes decoded(layout->decoded_size);
    std::uint64_t consumed = 0;
    ASSERT_EQ(decode_xz(*layout, decoded, [&](std::uint64_t n) { consumed = n; }), std::nullopt);
    EXPECT_EQ(consumed, payload_bytes().size());
    // Compared as a whole: one wrong byte anywhere fails, without printing the archive.
    EXPECT_TRUE(decoded == packed);
}

TEST(WindowsPayload, UnpacksToTheFilesThatBsdtarExtracts) {
    const auto want = tree(host_file(VINTRELA_PAYLOAD_REFERENCE_DIR));
    ASSERT_TRUE(want.contains("Vintrela.exe"));
    // Names beyond ASCII must come through the UTF-16 file names unchanged.
    bool cyrillic = false;
    for (const auto& [name, bytes] : want) cyrillic = cyrillic || name.find('\xD0') != name.npos;
    ASSERT_TRUE(cyrillic);

    test::TempFolder folder;
    std::size_t files_reports = 0;
    const ProgressSink sink = [&](const Progress& p) { files_reports += p.phase == "files"; };
    ASSERT_EQ(unpack_payload(folder.path(), sink), std::nullopt);
    const auto got = tree(folder.path());

    std::uint64_t total = 0;
    for (const auto& [name, bytes] : want) {
        total += bytes.size();
        const auto it = got.find(name);
        if (it == got.end()) {
            ADD_FAILURE() << "missing: " << name;
            continue;
        }
        EXPECT_TRUE(it->second == bytes) << "content differs: " << name;
    }
    for (const auto& [name, bytes] : got) EXPECT_TRUE(want.contains(name)) << "extra: " << name;
    EXPECT_EQ(total, payload_size());
    EXPECT_EQ(files_reports, want.size());
}

}  // namespace
}  // namespace vintrela
