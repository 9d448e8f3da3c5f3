// A held file: nobody may change, rename or delete it, yet the program in it can be started.
#include <gtest/gtest.h>

#include <array>

#include "platform/files.h"
#include "platform/process.h"
#include "windows/temp_folder.h"

namespace vintrela::platform {
namespace {
namespace fs = std::filesystem;

TEST(WinFileHold, KeepsTheFileAsItIsAndLetsItRun) {
    test::TempFolder dir;
    const fs::path program = dir.path() / L"held.exe";
    fs::copy_file(test::program_folder() / L"vintrela_print_args.exe", program);

    auto held = hold_file(program);
    ASSERT_TRUE(held) << held.error().text;
    const std::array<std::byte, 1> other{std::byte{'x'}};
    // Removing, writing, replacing and moving must each fail while the hold lasts.
    EXPECT_FALSE(remove_file(program));
    EXPECT_FALSE(write_file(program, other));
    EXPECT_FALSE(replace_file(program, other));
    EXPECT_FALSE(MoveFileExW(program.c_str(), (dir.path() / L"moved.exe").c_str(), 0));

    // Starting the held program still works, and it must exit with 0.
    auto started = start_process(program, {});
    ASSERT_TRUE(started) << started.error().text;
    EXPECT_EQ(wait_process(*started), 0);

    // Resetting the hold releases the file, so removal succeeds again.
    held->reset();
    EXPECT_TRUE(remove_file(program));
}

TEST(WinFileHold, AMissingFileCannotBeHeld) {
    test::TempFolder dir;
    const auto held = hold_file(dir.path() / L"absent.exe");
    ASSERT_FALSE(held);
    // A missing file is reported as not_found, not as some other error.
    EXPECT_TRUE(held.error().not_found);
}

}  // namespace
}  // namespace vintrela::platform
