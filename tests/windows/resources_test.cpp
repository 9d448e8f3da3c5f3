// The resources of Vintrela-Setup.exe as Windows reads them: the manifest, the version record,
// the icon group 32512 with its six images, and the GUI subsystem.
#include <gtest/gtest.h>

#include "platform/windows/wide.h"
// After windows.h:
#include <winver.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The language id of US English; resource() finds only resources in this language.
constexpr WORD kEnglishUs = 1033;

// A Unix path of the build as Wine sees it.
std::wstring wine_path(const char* unix_path) {
    // Wine maps the Unix root to drive Z:, so "/a/b" becomes "Z:\a\b".
    std::wstring p = L"Z:" + vintrela::platform::win::widen(unix_path);
    for (wchar_t& c : p)
        if (c == L'/') c = L'\\';
    return p;
}

std::vector<std::uint8_t> read_file(const char* unix_path) {
    std::ifstream in(wine_path(unix_path).c_str(), std::ios::binary);
    // A file that can't be opened reads as empty.
    return {std::istreambuf_iterator<char>(in), {}};
}

class Resources : public ::testing::Test {
  protected:
    HMODULE exe = nullptr;

    void SetUp() override {
        // Loaded as data and image resources only, so the setup program's code is not run.
        exe = LoadLibraryExW(wine_path(VINTRELA_SETUP_EXE).c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(exe, nullptr) << "error " << GetLastError();
    }
    void TearDown() override {
        // SetUp's ASSERT can leave exe null, so it is freed only when loaded.
        if (exe) FreeLibrary(exe);
    }

    // The bytes of one resource in US English; empty when there is none.
    std::vector<std::uint8_t> resource(LPCWSTR type, LPCWSTR name) const {
        // The language must match exactly; a resource only in another language counts as none.
        HRSRC found = FindResourceExW(exe, type, name, kEnglishUs);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(exe, found);
        const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
        // LockResource points into the loaded module, so the bytes are copied out before TearDown
        // frees it.
        return {bytes, bytes + SizeofResource(exe, found)};
    }
};

TEST_F(Resources, TheManifestIsOursByteForByte) {
    // Type 24 with id 1 is an executable's manifest.
    const auto manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    // The embedded manifest must equal the source manifest file exactly.
    EXPECT_EQ(manifest, read_file(VINTRELA_MANIFEST_FILE));
    const std::string text(manifest.begin(), manifest.end());
    const auto controls = text.find("Microsoft.Windows.Common-Controls");
    const auto level = text.find("level=\"requireAdministrator\" uiAccess=\"false\"");
    const auto windows10 = text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}");
    ASSERT_NE(controls, std::string::npos);
    ASSERT_NE(level, std::string::npos);
    ASSERT_NE(windows10, std::string::npos);
    // The three parts must appear in this order in the text.
    EXPECT_LT(controls, level);
    EXPECT_LT(level, windows10);
    // None of these settings may appear anywhere in the manifest.
    for (const char* absent : {"dpiAware", "dpiAwareness", "longPathAware", "activeCodePage"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

// The children of one node of a version record: key → (value bytes, children bytes).
struct VersionNode {
    // The key as stored, without its terminating NUL.
    std::wstring key;
    // The value in raw bytes; for a text value this is UTF-16 with any trailing NUL.
    std::vector<std::uint8_t> value;
    std::vector<VersionNode> children;
};

std::size_t align4(std::size_t n) {
    // Rounds up to a multiple of 4: 7 becomes 8, and 8 stays 8.
    return (n + 3) & ~std::size_t{3};
}

// Each node starts with three little-endian words, total length, value length and type, then the
// NUL-ended UTF-16 key, padding to 4, the value, padding, and its children.
VersionNode parse_node(const std::uint8_t* p, std::size_t length) {
    VersionNode node;
    WORD total, value_length, type;
    std::memcpy(&total, p, 2);
    std::memcpy(&value_length, p + 2, 2);
    std::memcpy(&type, p + 4, 2);
    // A length larger than the bytes given is cut down to them.
    if (total > length) total = static_cast<WORD>(length);
    std::size_t at = 6;
    // Reads the key two bytes at a time up to its NUL; for VS_VERSION_INFO, 15 characters and the
    // NUL take bytes 6 to 37, so at is 38 and aligns to 40.
    while (at + 1 < total) {
        wchar_t c;
        std::memcpy(&c, p + at, 2);
        at += 2;
        if (c == 0) break;
        node.key += c;
    }
    at = align4(at);
    // Type 1 marks a text value, whose length counts UTF-16 units and so doubles to bytes;
    // otherwise the length is already in bytes.
    const std::size_t value_bytes = type == 1 ? value_length * 2u : value_length;
    // A value that would run past the node is left empty.
    if (at + value_bytes <= total) node.value.assign(p + at, p + at + value_bytes);
    at = align4(at + value_bytes);
    // Children follow until fewer than six header bytes remain; a child of length 0 stops the
    // loop, which would otherwise never move on.
    while (at + 6 <= total) {
        WORD child;
        std::memcpy(&child, p + at, 2);
        if (child == 0) break;
        node.children.push_back(parse_node(p + at, total - at));
        // The next child starts at this one's length rounded up to 4.
        at = align4(at + child);
    }
    return node;
}

TEST_F(Resources, TheVersionRecordHoldsExactlyItsFields) {
    const auto record = resource(MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));
    ASSERT_GT(record.size(), 6u);
    const VersionNode root = parse_node(record.data(), record.size());
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");

    // The root's value must be exactly one VS_FIXEDFILEINFO, 52 bytes.
    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.value.data(), sizeof(fixed));
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00000006u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00360000u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00000006u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00360000u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x40004u);
    EXPECT_EQ(fixed.dwFileType, 1u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    EXPECT_EQ(strings.key, L"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    // The only string table is keyed language 0000, code page 04b0, in hex.
    EXPECT_EQ(strings.children[0].key, L"000004b0");
    std::map<std::wstring, std::wstring> table;
    for (const VersionNode& s : strings.children[0].children) {
        // String values are UTF-16; trailing NULs are dropped so they compare with plain text.
        std::wstring value(s.value.size() / 2, L'\0');
        std::memcpy(value.data(), s.value.data(), value.size() * 2);
        while (!value.empty() && value.back() == L'\0') value.pop_back();
        table[s.key] = value;
    }
    // Map equality demands exactly these five keys, no more and no fewer.
    EXPECT_EQ(table, (std::map<std::wstring, std::wstring>{{L"CompanyName", L"quorbel"},
                                                           {L"FileDescription", L"Vintrela"},
                                                           {L"FileVersion", L"0.6.54"},
                                                           {L"ProductName", L"Vintrela"},
                                                           {L"ProductVersion", L"0.6.54"}}));

    const VersionNode& vars = root.children[1];
    EXPECT_EQ(vars.key, L"VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, L"Translation");
    // Two little-endian words, 0x0000 and 0x04B0: the same language and code page as the string
    // table key.
    EXPECT_EQ(vars.children[0].value, (std::vector<std::uint8_t>{0x00, 0x00, 0xB0, 0x04}));
}

TEST_F(Resources, TheIconGroupHoldsTheSixImagesOfTheIconFile) {
    // Type 14 is an icon group, here the one with id 32512.
    const auto group = resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(32512));
    const auto ico = read_file(VINTRELA_ICON_FILE);
    ASSERT_GE(group.size(), 6u);
    ASSERT_GE(ico.size(), 6u);
    // Little-endian reads of 16 and 32 bits from a byte vector.
    auto word = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return static_cast<unsigned>(b[at] | b[at + 1] << 8);
    };
    auto dword = [&](const std::vector<std::uint8_t>& b, std::size_t at) {
        return word(b, at) | word(b, at + 2) << 16;
    };
    // The group header is three words with the image count at byte 4, then 14-byte entries, so six
    // images make 6 + 84 = 90 bytes.
    ASSERT_EQ(word(group, 4), 6u);
    ASSERT_EQ(group.size(), 6u + 6 * 14);
    const unsigned sizes[] = {16, 24, 32, 48, 64, 256};
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::size_t entry = 6 + i * 14;
        // A width byte of 0 stands for 256.
        EXPECT_EQ(group[entry] == 0 ? 256u : group[entry], sizes[i]);
        EXPECT_EQ(word(group, entry + 6), 32u);     // bits a pixel
        // Entry i must refer to icon resource i + 1, with sizes rising from 16 to 256.
        EXPECT_EQ(word(group, entry + 12), i + 1);  // icon resource i + 1

        const auto image = resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(i + 1));
        // The icon file's entries are 16 bytes, with the image size at byte 8 and its offset at
        // 12; image 2, say, has its entry at 6 + 32 = 38.
        const std::size_t file_entry = 6 + i * 16;
        const unsigned size = dword(ico, file_entry + 8), offset = dword(ico, file_entry + 12);
        // The image must lie within the file before it is compared.
        ASSERT_LE(offset + size, ico.size());
        EXPECT_EQ(image,
                  std::vector<std::uint8_t>(ico.begin() + offset, ico.begin() + offset + size));
        ASSERT_GE(image.size(), 8u);
        // Each image must be stored as PNG, checked by the eight-byte PNG signature.
        EXPECT_EQ(std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    }
}

TEST(Executable, RunsInTheGuiSubsystem) {
    const auto exe = read_file(VINTRELA_SETUP_EXE);
    ASSERT_GT(exe.size(), 0x40u);
    std::uint32_t pe = 0;
    // The DOS header holds the offset of the PE headers at 0x3C.
    std::memcpy(&pe, exe.data() + 0x3C, 4);
    ASSERT_LE(pe + sizeof(IMAGE_NT_HEADERS64), exe.size());
    IMAGE_NT_HEADERS64 headers;
    std::memcpy(&headers, exe.data() + pe, sizeof(headers));
    EXPECT_EQ(headers.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(headers.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// An imported library that Windows does not always take from the system folder would be looked
// for beside the exe first: a file planted in Downloads or the temporary folder would run with
// the program's rights. Only such "known" libraries may be imported.
TEST(Executable, ImportsOnlyLibrariesThatComeFromTheSystemFolder) {
    const auto exe = read_file(VINTRELA_SETUP_EXE);
    std::uint32_t pe = 0;
    std::memcpy(&pe, exe.data() + 0x3C, 4);
    IMAGE_NT_HEADERS64 headers;
    ASSERT_LE(pe + sizeof(headers), exe.size());
    std::memcpy(&headers, exe.data() + pe, sizeof(headers));
    const std::size_t sections_at =
        pe + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + headers.FileHeader.SizeOfOptionalHeader;
    // Maps an RVA to a file offset through the section whose range holds it, using the larger of
    // virtual and raw size; 0 means no section holds it, which the check below treats as failure.
    auto file_offset = [&](std::uint32_t rva) -> std::size_t {
        for (unsigned i = 0; i < headers.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            std::memcpy(&section, exe.data() + sections_at + i * sizeof(section), sizeof(section));
            if (rva >= section.VirtualAddress &&
                rva < section.VirtualAddress +
                          std::max(section.Misc.VirtualSize, section.SizeOfRawData))
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        return 0;
    };
    const auto& directory = headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::size_t at = file_offset(directory.VirtualAddress);
    ASSERT_NE(at, 0u);
    std::vector<std::string> imported;
    // The descriptor table ends at an entry whose Name is 0, and each descriptor read is checked
    // to lie within the file.
    for (;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        ASSERT_LE(at + sizeof(descriptor), exe.size());
        std::memcpy(&descriptor, exe.data() + at, sizeof(descriptor));
        if (descriptor.Name == 0) break;
        std::string name(reinterpret_cast<const char*>(exe.data() + file_offset(descriptor.Name)));
        // Lower-cased so names compare with the list regardless of letter case.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        imported.push_back(name);
    }
    EXPECT_FALSE(imported.empty());
    // Every imported name must be one of these, and any other is reported by name.
    const std::vector<std::string> known = {"advapi32.dll", "kernel32.dll", "msvcrt.dll",
                                            "ole32.dll",    "oleaut32.dll", "shell32.dll",
                                            "user32.dll",   "gdi32.dll",    "shlwapi.dll"};
    for (const std::string& name : imported)
        EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name;
}

}  // namespace
