#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/env.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

TEST(Env, ASetButEmptyVariableCountsAsSet) {
    test::StandIn machine;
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
    machine.set_env("VINTRELA_MACHINE", std::nullopt);
    machine.set_env("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(platform::machine_root(), fs::path("/xdg/vintrela-machine"));
    machine.set_env("XDG_DATA_HOME", std::nullopt);
    machine.set_env("HOME", "/home/u");
    EXPECT_EQ(platform::machine_root(), fs::path("/home/u/.local/share/vintrela-machine"));
    machine.set_env("TMPDIR", std::nullopt);
    EXPECT_EQ(platform::temp_dir(), fs::path("/tmp"));
}

TEST(Env, TheRunningExecutableAndProcessId) {
    auto exe = platform::current_exe();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "vintrela_tests");
    EXPECT_EQ(platform::process_id(), static_cast<std::uint32_t>(::getpid()));
}

TEST(OsError, TextHasTheMessageAndTheCode) {
    EXPECT_EQ(platform::os_error_text(ENOENT),
              std::string(std::strerror(ENOENT)) + " (os error " + std::to_string(ENOENT) + ")");
    EXPECT_TRUE(platform::os_error(ENOENT).not_found);
    EXPECT_TRUE(platform::os_error(ENOTDIR).not_found);
    EXPECT_FALSE(platform::os_error(EACCES).not_found);
    EXPECT_FALSE(platform::os_error(EBUSY).not_found);
    auto e = platform::io_error(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(e.code, EACCES);
    EXPECT_EQ(e.text, platform::os_error_text(EACCES));
}

TEST(PathText, InvalidPartsShowAsReplacementCharacters) {
    EXPECT_EQ(platform::display_path("/a/b\xFFz"), "/a/b\xEF\xBF\xBDz");
    EXPECT_EQ(platform::display_path("/папка/файл"), "/папка/файл");
    // An overlong encoding and a lone continuation byte.
    EXPECT_EQ(platform::display_path("\xC0\xAF|\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD");
}

TEST(FileSeam, AChosenPathFailsWithTheChosenCode) {
    test::StandIn machine;
    const fs::path f = machine.root() / "locked.txt";
    test::write_text(f, "x");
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
    machine.set_env("VINTRELA_FAULTS", "5:" + other.string() + "/\n13:" + dir.string());
    auto r = platform::remove_tree(other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 5);
    const std::byte b[1] = {std::byte{1}};
    EXPECT_TRUE(platform::write_file(machine.root() / "free.bin", b));
}

TEST(Files, RemovalOfSomethingMissingIsNotFound) {
    test::StandIn machine;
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
