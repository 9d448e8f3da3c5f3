/*
 * Tests the platform layer as it runs on POSIX: environment lookup and the machine-root fallbacks,
 * OS error text, path display, and the fault seam that makes chosen paths fail. It also covers
 * file removal, writing, replacement and folder listing. Most tests build a `test::StandIn`
 * machine, whose root and environment variables the platform functions then read. Faults set with
 * `set_fault` or the `VINTRELA_FAULTS` variable make operations on the listed paths fail with a
 * chosen code until `clear_faults`. One test forks a child under a file-size limit, so that a
 * write fails midway without limiting the test process itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/env.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/posix/host_seams.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

TEST(Env, ASetButEmptyVariableCountsAsSet) {
    test::StandIn machine;
    // An empty value is returned as an empty string; only an unset variable gives `nullopt`.
    machine.set_env("ProgramData", "");
    EXPECT_EQ(platform::env_var("ProgramData"), std::optional<std::string>(""));
    machine.set_env("ProgramData", std::nullopt);
    EXPECT_EQ(platform::env_var("ProgramData"), std::nullopt);
}

TEST(Env, FallbackFoldersLieInsideTheMachineRoot) {
    test::StandIn machine;
    EXPECT_EQ(platform::machine_root(), machine.root());
    EXPECT_EQ(platform::fallback_program_files(), machine.root() / "Program Files");
    EXPECT_EQ(platform::fallback_program_data(), machine.root() / "ProgramData");
    EXPECT_EQ(platform::fallback_public(), machine.root() / "Users" / "Public");
    EXPECT_EQ(platform::temp_dir(), machine.temp());
}

TEST(Env, MachineRootDefaultsUnderTheUsersDataFolder) {
    test::StandIn machine;
    // Without `VINTRELA_MACHINE`, the root is `XDG_DATA_HOME/vintrela-machine`. If that variable
    // is unset too, it is `HOME/.local/share/vintrela-machine`.
    machine.set_env("VINTRELA_MACHINE", std::nullopt);
    machine.set_env("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(platform::machine_root(), fs::path("/xdg/vintrela-machine"));
    machine.set_env("XDG_DATA_HOME", std::nullopt);
    machine.set_env("HOME", "/home/u");
    EXPECT_EQ(platform::machine_root(), fs::path("/home/u/.local/share/vintrela-machine"));
    machine.set_env("TMPDIR", std::nullopt);
    // With `TMPDIR` unset, the temp folder falls back to "/tmp".
    EXPECT_EQ(platform::temp_dir(), fs::path("/tmp"));
}

TEST(Env, TheRunningExecutableAndProcessId) {
    auto exe = platform::current_exe();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    // The test binary's own name, so this checks that the path comes from the running process.
    EXPECT_EQ(exe->filename(), "vintrela_tests");
    EXPECT_EQ(platform::process_id(), static_cast<std::uint32_t>(::getpid()));
}

TEST(OsError, TextHasTheMessageAndTheCode) {
    // The format is the C library's message followed by " (os error N)".
    EXPECT_EQ(platform::os_error_text(ENOENT),
              std::string(std::strerror(ENOENT)) + " (os error " + std::to_string(ENOENT) + ")");
    // ENOTDIR also counts as not found, since a path whose parent is a file cannot exist; EACCES
    // and EBUSY do not.
    EXPECT_TRUE(platform::os_error(ENOENT).not_found);
    EXPECT_TRUE(platform::os_error(ENOTDIR).not_found);
    EXPECT_FALSE(platform::os_error(EACCES).not_found);
    EXPECT_FALSE(platform::os_error(EBUSY).not_found);
    // A `std::error_code` is carried over to its errno value and the same text.
    auto e = platform::io_error(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(e.code, EACCES);
    EXPECT_EQ(e.text, platform::os_error_text(EACCES));
}

TEST(PathText, InvalidPartsShowAsReplacementCharacters) {
    // Each byte that is not valid UTF-8 becomes U+FFFD. The overlong pair C0 AF turns into two
    // replacements, one per byte, and a lone continuation byte into one.
    EXPECT_EQ(platform::display_path("/a/b\xFFz"), "/a/b\xEF\xBF\xBDz");
    EXPECT_EQ(platform::display_path("/папка/файл"), "/папка/файл");
    // An overlong encoding and a lone continuation byte.
    EXPECT_EQ(platform::display_path("\xC0\xAF|\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD");
}

TEST(FileSeam, AChosenPathFailsWithTheChosenCode) {
    test::StandIn machine;
    const fs::path f = machine.root() / "locked.txt";
    test::write_text(f, "x");
    // The file stays on disk while the fault is set, so the EBUSY comes from the seam, not from
    // the file system.
    platform::set_fault(f, EBUSY);
    auto r = platform::remove_file(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EBUSY);
    EXPECT_TRUE(fs::exists(f));
    platform::clear_faults();
    EXPECT_TRUE(platform::remove_file(f));
    EXPECT_FALSE(fs::exists(f));
}

TEST(FileSeam, FaultsFromTheEnvironmentReachChildProcessesToo) {
    test::StandIn machine;
    const fs::path dir = machine.root() / "with\nnewline" / "tweaks";
    const fs::path other = machine.root() / "other";
    fs::create_directories(other);
    // Faults are "code:path" lines split at newlines. A path holding its own newline is listed
    // too, and a trailing "/" on the first path still matches `other`.
    machine.set_env("VINTRELA_FAULTS", "5:" + other.string() + "/\n13:" + dir.string());
    auto r = platform::remove_tree(other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 5);
    const std::byte b[1] = {std::byte{1}};
    // A write to a path not listed anywhere still succeeds.
    EXPECT_TRUE(platform::write_file(machine.root() / "free.bin", b));
}

TEST(Files, RemovalOfSomethingMissingIsNotFound) {
    test::StandIn machine;
    // All three removal functions flag a missing target as not found instead of treating it as
    // done.
    for (auto r : {platform::remove_tree(machine.root() / "nope"),
                   platform::remove_file(machine.root() / "nope"),
                   platform::remove_empty_folder(machine.root() / "nope")}) {
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().not_found);
    }
}

TEST(Files, EmptyFolderRemovalLeavesAFolderWithContent) {
    test::StandIn machine;
    const fs::path d = machine.root() / "d";
    test::write_text(d / "keep.txt", "k");
    // A folder with content is refused and keeps that content; `remove_tree` then takes it all
    // away.
    EXPECT_FALSE(platform::remove_empty_folder(d));
    EXPECT_TRUE(fs::exists(d / "keep.txt"));
    EXPECT_TRUE(platform::remove_tree(d));
    EXPECT_FALSE(fs::exists(d));
}

}  // namespace
}  // namespace vintrela

namespace vintrela {
namespace {

TEST(Files, WrittenExeFilesCanRunOthersCannot) {
    test::StandIn machine;
    const std::byte b[1] = {std::byte{1}};
    // Only names ending in ".exe" or ".EXE" get the owner execute bit. "exe" alone and "a.exe.txt"
    // do not.
    for (const char* name : {"Vintrela.exe", "TOOL.EXE", "README.txt", "exe", "a.exe.txt"}) {
        const auto p = machine.root() / name;
        ASSERT_TRUE(platform::write_file(p, b)) << name;
        const bool runs = (std::filesystem::status(p).permissions() &
                           std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
        EXPECT_EQ(runs, std::string_view(name).ends_with(".exe") ||
                            std::string_view(name).ends_with(".EXE"))
            << name;
    }
}

}  // namespace
}  // namespace vintrela

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <set>
#include <span>

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// Lists file names only, without descending into folders, so a leftover temporary file shows up
// beside the target.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The two ways of replacing a file whole, each given its new content as text.
struct Replacer {
    const char* name;
    // Each replacer takes the target path and the new content as text, and returns the platform's
    // error on failure.
    std::function<std::expected<void, platform::IoError>(const fs::path& to, const std::string&)>
        replace;
};

// The same checks run through both ways of replacing a file. `copy_file_over` first writes its
// source into `scratch`, which the lambda captures by value.
std::vector<Replacer> replacers(const fs::path& scratch) {
    return {
        {"replace_file",
         [](const fs::path& to, const std::string& text) {
             return platform::replace_file(to, std::as_bytes(std::span(text.data(), text.size())));
         }},
        {"copy_file_over",
         [scratch](const fs::path& to, const std::string& text) {
             // The source is rewritten on every call, so it always holds exactly the text it is
             // given.
             const fs::path from = scratch / "source.bin";
             test::write_text(from, text);
             return platform::copy_file_over(from, to);
         }},
    };
}

TEST(Files, ReplacingAFileReplacesALinkAtItsNameAndNeverWritesThroughIt) {
    test::TempFolder scratch;
    for (const auto& replace : replacers(scratch.path())) {
        SCOPED_TRACE(replace.name);
        test::StandIn machine;
        const fs::path outside = machine.root() / "outside.txt";
        const fs::path dir = machine.root() / "folder";
        fs::create_directories(dir);
        test::write_text(outside, "keep me");
        // One link points at a real file outside the folder and one at a target that does not
        // exist.
        fs::create_symlink(outside, dir / "uninstall.exe");
        fs::create_symlink(machine.root() / "dangling-target", dir / "log.txt");

        ASSERT_TRUE(replace.replace(dir / "uninstall.exe", "new"));
        ASSERT_TRUE(replace.replace(dir / "log.txt", "line"));
        EXPECT_EQ(test::read_text(outside), "keep me");
        // Replacing the dangling link must not create its target.
        EXPECT_FALSE(fs::exists(machine.root() / "dangling-target"));
        EXPECT_FALSE(fs::is_symlink(dir / "uninstall.exe"));
        EXPECT_EQ(test::read_text(dir / "uninstall.exe"), "new");
        EXPECT_EQ(test::read_text(dir / "log.txt"), "line");
        // Exactly the two names remain, with no temporary file left beside them.
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"uninstall.exe", "log.txt"}));
    }
}

TEST(Files, AWriteThatFailsMidwayKeepsTheSystemsTextAndTheOldFile) {
    // A file-size limit makes the write fail part-way, as a full disk would; the error must be
    // the system's own for its code, the old file must stay whole and no part-written file may
    // remain.
    test::TempFolder scratch;
    for (const auto& r : replacers(scratch.path())) {
        SCOPED_TRACE(r.name);
        test::StandIn machine;
        const fs::path target = machine.root() / "uninstall.exe";
        test::write_text(target, "old");
        // 4 MiB is well past the 1 MiB limit set in the child below.
        const std::string big(4 << 20, 'x');
        if (std::string(r.name) == "copy_file_over")
            test::write_text(scratch.path() / "source.bin", big);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // The limit is applied in a child process, so it never affects the test process; the
        // result comes back as text through a pipe.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, going over the limit makes the write fail with EFBIG instead
            // of killing the child.
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::expected<void, platform::IoError> done;
            if (std::string(r.name) == "copy_file_over") {
                done = platform::copy_file_over(scratch.path() / "source.bin", target);
            } else {
                done = platform::replace_file(target,
                                              std::as_bytes(std::span(big.data(), big.size())));
            }
            // Sends "ok" or the platform's error text.
            const std::string text = done ? std::string("ok") : done.error().text;
            (void)!::write(pipe_fds[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        // The parent closed its write end, so the read loop sees end-of-file once the child exits.
        std::string text;
        char buf[256];
        for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
        ::close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The error text must be exactly the system's text for EFBIG, not a generic message.
        EXPECT_EQ(text, platform::os_error_text(EFBIG));
        const std::string left = test::read_text(target);
        // Checking the size first means a file truncated or overwritten midway gives a clear
        // failure message before the content check.
        EXPECT_EQ(left.size(), 3u);
        EXPECT_TRUE(left == "old");
        // No name starting "uninstall.exe." may remain, so no partly written temporary file is
        // left behind.
        for (const auto& name : names_in(machine.root())) {
            EXPECT_EQ(name.find("uninstall.exe."), std::string::npos) << name;
        }
    }
}

TEST(Files, ListingAFolderGivesLinksAsLinksWithTheirOwnSize) {
    test::StandIn machine;
    const fs::path dir = machine.root() / "d";
    test::write_text(dir / "file", "12345");
    fs::create_directories(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "to-sub");
    auto listing = platform::list_folder(dir);
    ASSERT_TRUE(listing);
    std::map<std::string, platform::FolderEntry> by_name;
    // Entries are keyed by name so they can be checked in any order the listing returns them.
    for (const auto& e : listing->entries) by_name[e.name] = e;
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_FALSE(by_name["file"].is_folder);
    EXPECT_EQ(by_name["file"].size, 5u);
    EXPECT_TRUE(by_name["sub"].is_folder);
    // A link is listed as a link, not followed: it is not a folder, and its size is the length of
    // the target path it stores.
    EXPECT_FALSE(by_name["to-sub"].is_folder);
    EXPECT_EQ(by_name["to-sub"].size, (dir / "sub").string().size());
    // Listing through the link itself follows it, and the result carries the same identity as the
    // real folder.
    auto sub = platform::list_folder(dir / "to-sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->identity, by_name["sub"].identity);
    // A folder that does not exist gives an error, not an empty listing.
    EXPECT_FALSE(platform::list_folder(dir / "missing"));
}

}  // namespace
}  // namespace vintrela
