/*
 * Checks the platform file calls against Windows behaviour, each test in its own TempFolder.
 * write_file, replace_file and copy_file_over write files; remove_file, remove_tree and
 * remove_empty_folder delete them; list_folder lists a folder with identities. Every failure comes
 * back as an IoError carrying the Windows code and a not_found flag. HeldOpen keeps a file open
 * the way a running program does, and tests that need symbolic links skip where make_link cannot
 * make one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/windows/wide.h"
#include "windows/win_test_support.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using test::HeldOpen;
using test::read_text;
using test::write_text;

// The span points into s, so it is valid only while s lives. Every caller passes a temporary that
// lasts until the end of the full call.
std::span<const std::byte> bytes_of(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

// Sorted, so comparing with an expected vector does not depend on the order the directory returns.
std::vector<std::wstring> names_in(const fs::path& dir) {
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A symbolic link, when this system lets the test make one.
bool make_link(const fs::path& link, const fs::path& target, bool folder) {
    // The unprivileged flag lets creation succeed without administrator rights where the system
    // allows it, as in developer mode.
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // Wine answers success and makes nothing.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    // A real link carries the reparse-point attribute, so a success with nothing behind it returns
    // false and the caller skips.
    const DWORD attrs = GetFileAttributesW(link.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A file in use elsewhere: held open without FILE_SHARE_DELETE, as a running program or a
// scanner holds it.
constexpr DWORD kNoDeleteSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

TEST(WinFiles, WriteFileCreatesAndTruncates) {
    test::TempFolder dir;
    const fs::path f = dir.path() / L"данные.txt";
    ASSERT_TRUE(platform::write_file(f, bytes_of("a long first content")));
    // Without truncation the file would read "shortong first content", the tail of the longer
    // first write.
    ASSERT_TRUE(platform::write_file(f, bytes_of("short")));
    EXPECT_EQ(read_text(f), "short");
    // An empty span gives a zero-length file, not a failure.
    ASSERT_TRUE(platform::write_file(f, {}));
    EXPECT_EQ(fs::file_size(f), 0u);
    // The parent folder "no" does not exist, so the failure is a not-found one.
    const auto missing = platform::write_file(dir.path() / "no" / "f.txt", bytes_of("x"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found) << missing.error().text;
}

TEST(WinFiles, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporary) {
    test::TempFolder dir;
    const fs::path f = dir.path() / "store.json";
    // The file does not exist yet, so replacing also creates it.
    ASSERT_TRUE(platform::replace_file(f, bytes_of("new file")));
    EXPECT_EQ(read_text(f), "new file");
    ASSERT_TRUE(platform::replace_file(f, bytes_of("second")));
    EXPECT_EQ(read_text(f), "second");
    // Only store.json is left, so no temporary sibling used for the swap survives a success.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"store.json"});
}

TEST(WinFiles, ReplacingAFileInUseFailsAndLeavesItWhole) {
    test::TempFolder dir;
    const fs::path f = dir.path() / "Vintrela.exe";
    write_text(f, "old program");
    HeldOpen running(f, kNoDeleteSharing);
    ASSERT_TRUE(running.ok());
    // Both ways of writing over the file must meet the same refusal.
    for (const bool copy : {false, true}) {
        std::expected<void, platform::IoError> r;
        if (copy) {
            const fs::path source = dir.path() / "source.bin";
            write_text(source, "new program");
            // Removed each round, so the listing below sees only the target.
            r = platform::copy_file_over(source, f);
            fs::remove(source);
        } else {
            r = platform::replace_file(f, bytes_of("new program"));
        }
        ASSERT_FALSE(r);
        // Windows refuses a rename over an open file as access denied.
        EXPECT_EQ(r.error().code, ERROR_ACCESS_DENIED) << r.error().text;
        EXPECT_FALSE(r.error().not_found);
        // The old content survives whole, and no half-written temporary is left beside it.
        EXPECT_EQ(read_text(f), "old program");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"Vintrela.exe"});
    }
}

TEST(WinFiles, ReplaceFileReplacesALinkNotItsTarget) {
    test::TempFolder dir;
    const fs::path target = dir.path() / "target.txt";
    const fs::path link = dir.path() / "link.txt";
    write_text(target, "target");
    if (!make_link(link, target, false)) GTEST_SKIP() << "this system makes no symbolic links";
    // The link itself becomes a plain file holding the new content; the file it pointed to stays
    // as it was.
    ASSERT_TRUE(platform::replace_file(link, bytes_of("replaced")));
    EXPECT_EQ(read_text(target), "target");
    EXPECT_FALSE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(read_text(link), "replaced");

    // A fresh link checks that copy_file_over follows the same rule as replace_file.
    ASSERT_TRUE(make_link(dir.path() / "link2.txt", target, false));
    const fs::path source = dir.path() / "source.bin";
    write_text(source, "copied");
    ASSERT_TRUE(platform::copy_file_over(source, dir.path() / "link2.txt"));
    EXPECT_EQ(read_text(target), "target");
    EXPECT_EQ(read_text(dir.path() / "link2.txt"), "copied");
}

TEST(WinFiles, CopyFileOverCopiesEveryByteAndAMissingSourceLeavesNothing) {
    test::TempFolder dir;
    // 3 MiB and 17 bytes, so any copy done in power-of-two chunks ends on a partial one. The
    // pattern i * 7 + i / 1024 differs between chunks, so data copied to the wrong offset would
    // show.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1024);
    write_text(dir.path() / "setup.exe", big);
    write_text(dir.path() / "uninstall.exe", "older");
    ASSERT_TRUE(platform::copy_file_over(dir.path() / "setup.exe", dir.path() / "uninstall.exe"));
    EXPECT_EQ(read_text(dir.path() / "uninstall.exe"), big);

    // A missing source must fail before the target is touched: the older big file stays and no
    // partial copy appears.
    const auto missing =
        platform::copy_file_over(dir.path() / "missing.exe", dir.path() / "uninstall.exe");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found) << missing.error().text;
    EXPECT_EQ(read_text(dir.path() / "uninstall.exe"), big);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::wstring>{L"setup.exe", L"uninstall.exe"}));
}

TEST(WinFiles, RemoveFileMeetsSharingAndReadOnlyAsWindowsDoes) {
    test::TempFolder dir;
    const fs::path f = dir.path() / "in use.dll";
    write_text(f, "x");
    {
        // Held without delete sharing, so deletion fails with ERROR_SHARING_VIOLATION rather than
        // the access denied that a rename meets.
        HeldOpen running(f, kNoDeleteSharing);
        ASSERT_TRUE(running.ok());
        const auto r = platform::remove_file(f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ERROR_SHARING_VIOLATION) << r.error().text;
        EXPECT_TRUE(fs::exists(f));
    }
    // The read-only attribute alone does not stop remove_file.
    ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(platform::remove_file(f));
    EXPECT_FALSE(fs::exists(f));

    // The second removal finds nothing: ERROR_FILE_NOT_FOUND. A missing parent folder also counts
    // as not found.
    const auto missing = platform::remove_file(f);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(missing.error().not_found);
    const auto no_path = platform::remove_file(dir.path() / "no" / "such.txt");
    ASSERT_FALSE(no_path);
    EXPECT_TRUE(no_path.error().not_found) << no_path.error().text;
}

TEST(WinFiles, AReadOnlyFileThatCannotGoKeepsItsAttribute) {
    test::TempFolder dir;
    const fs::path f = dir.path() / "locked.txt";
    write_text(f, "x");
    ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
    // Held without delete sharing, so removal fails, and the file must still be read-only
    // afterwards. A removal that clears the flag in order to delete has to restore it when the
    // delete fails.
    HeldOpen running(f, FILE_SHARE_READ);
    ASSERT_TRUE(running.ok());
    ASSERT_FALSE(platform::remove_file(f));
    EXPECT_TRUE(GetFileAttributesW(f.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST(WinFiles, RemoveTreeTakesEverythingAndReportsWhatResists) {
    test::TempFolder dir;
    const fs::path tree = dir.path() / "modules";
    fs::create_directories(tree / "a" / "b");
    write_text(tree / "one.txt", "1");
    write_text(tree / "a" / "two.txt", "2");
    write_text(tree / "a" / "b" / "read-only.txt", "3");
    ASSERT_TRUE(
        SetFileAttributesW((tree / "a" / "b" / "read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    {
        HeldOpen running(tree / "a" / "two.txt", kNoDeleteSharing);
        ASSERT_TRUE(running.ok());
        // Removal goes on past the locked file rather than stopping at the first failure.
        const auto r = platform::remove_tree(tree);
        ASSERT_FALSE(r);
        // The locked file's own code, not the "not empty" of the folders above it.
        EXPECT_EQ(r.error().code, ERROR_SHARING_VIOLATION) << r.error().text;
        // What could go went.
        EXPECT_TRUE(fs::exists(tree / "a" / "two.txt"));
        // one.txt and folder b are gone, while a and modules remain only because two.txt is still
        // inside them.
        EXPECT_FALSE(fs::exists(tree / "one.txt"));
        EXPECT_FALSE(fs::exists(tree / "a" / "b"));
    }
    // Once the handle is closed, a second call removes the rest.
    ASSERT_TRUE(platform::remove_tree(tree));
    EXPECT_FALSE(fs::exists(tree));

    const auto missing = platform::remove_tree(tree);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found) << missing.error().text;

    write_text(dir.path() / "single.txt", "x");
    // A plain file is accepted as a tree of one.
    EXPECT_TRUE(platform::remove_tree(dir.path() / "single.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "single.txt"));
}

TEST(WinFiles, RemoveTreeTakesALinkAwayAndLeavesItsTarget) {
    test::TempFolder dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    write_text(outside / "keep.txt", "keep");
    const fs::path tree = dir.path() / "tweaks";
    fs::create_directories(tree);
    if (!make_link(tree / "to-outside", outside, true))
        GTEST_SKIP() << "this system makes no symbolic links";
    // The link is removed rather than walked into, so keep.txt outside the tree survives.
    ASSERT_TRUE(platform::remove_tree(tree));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(read_text(outside / "keep.txt"), "keep");
}

TEST(WinFiles, RemoveEmptyFolderOnlyWhenEmpty) {
    test::TempFolder dir;
    const fs::path folder = dir.path() / "Vintrela";
    fs::create_directories(folder);
    write_text(folder / "left.txt", "x");
    const auto full = platform::remove_empty_folder(folder);
    ASSERT_FALSE(full);
    // ERROR_DIR_NOT_EMPTY means something is present, so it is not a not-found error.
    EXPECT_EQ(full.error().code, ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(full.error().not_found);
    fs::remove(folder / "left.txt");
    EXPECT_TRUE(platform::remove_empty_folder(folder));
    EXPECT_FALSE(fs::exists(folder));
    // Once the folder is gone, a third call reports not found.
    EXPECT_TRUE(platform::remove_empty_folder(folder).error().not_found);
}

TEST(WinFiles, ListFolderReportsEntriesAndTheirIdentities) {
    test::TempFolder dir;
    const fs::path root = dir.path() / "install";
    fs::create_directories(root / "modules");
    write_text(root / "Vintrela.exe", std::string(1234, 'x'));
    write_text(root / L"модуль.dat", "abc");
    // The hard link is one file under two names, used below to check identities.
    ASSERT_TRUE(
        CreateHardLinkW((root / "hard.exe").c_str(), (root / "Vintrela.exe").c_str(), nullptr));

    const auto listing = platform::list_folder(root);
    ASSERT_TRUE(listing);
    std::map<std::string, platform::FolderEntry> by_name;
    for (const auto& e : listing->entries) by_name[e.name] = e;
    // Four entries: modules, Vintrela.exe, модуль.dat and hard.exe; "." and ".." are not listed.
    ASSERT_EQ(by_name.size(), 4u);
    EXPECT_TRUE(by_name["modules"].is_folder);
    // A folder's entry reports size 0.
    EXPECT_EQ(by_name["modules"].size, 0u);
    EXPECT_FALSE(by_name["Vintrela.exe"].is_folder);
    EXPECT_EQ(by_name["Vintrela.exe"].size, 1234u);
    // Names come back as UTF-8, so the Cyrillic name is found by its UTF-8 key.
    EXPECT_EQ(by_name["модуль.dat"].size, 3u);

    // The same file by two names is one identity; every other entry has its own.
    EXPECT_EQ(by_name["hard.exe"].identity, by_name["Vintrela.exe"].identity);
    EXPECT_NE(by_name["модуль.dat"].identity, by_name["Vintrela.exe"].identity);
    // A subfolder's entry has its own identity, different from the listed folder's.
    EXPECT_NE(by_name["modules"].identity, listing->identity);
    // A folder's entry and its own listing agree, which is what ends a walk's loops.
    const auto inner = platform::list_folder(root / "modules");
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->entries.empty());
    EXPECT_EQ(inner->identity, by_name["modules"].identity);
    // A trailing backslash names the same folder and gives the same identity.
    EXPECT_EQ(platform::list_folder(root.native() + L"\\")->identity, listing->identity);
}

TEST(WinFiles, ListFolderReportsLinksAsLinks) {
    test::TempFolder dir;
    const fs::path root = dir.path() / "install";
    fs::create_directories(root / "real");
    write_text(root / "real" / "f.txt", "12345");
    if (!make_link(root / "folder-link", root / "real", true))
        GTEST_SKIP() << "this system makes no symbolic links";
    const auto listing = platform::list_folder(root);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->entries.size(), 2u);
    const auto& link =
        listing->entries[0].name == "folder-link" ? listing->entries[0] : listing->entries[1];
    EXPECT_EQ(link.name, "folder-link");
    // A link to a folder is not reported as a folder, so a walk does not descend into it.
    EXPECT_FALSE(link.is_folder);
    const auto real = platform::list_folder(root / "real");
    ASSERT_TRUE(real);
    // The link entry's identity is the link's own, not its target's.
    EXPECT_NE(link.identity, real->identity);
    // The folder asked for is itself followed.
    const auto through = platform::list_folder(root / "folder-link");
    ASSERT_TRUE(through);
    EXPECT_EQ(through->identity, real->identity);
}

TEST(WinFiles, ListFolderErrors) {
    test::TempFolder dir;
    const auto missing = platform::list_folder(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found) << missing.error().text;
    write_text(dir.path() / "file.txt", "x");
    const auto file = platform::list_folder(dir.path() / "file.txt");
    ASSERT_FALSE(file);
    // Listing a file fails with ERROR_DIRECTORY, which is not a not-found code.
    EXPECT_EQ(file.error().code, ERROR_DIRECTORY) << file.error().text;
    EXPECT_FALSE(file.error().not_found);
}

}  // namespace
}  // namespace vintrela
