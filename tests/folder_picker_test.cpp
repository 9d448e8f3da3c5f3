#include "main/folder_picker.h"

#include <gtest/gtest.h>

#include "support/stand_in.h"
#include "support/stderr_capture.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

class FolderPicker : public ::testing::Test {
protected:
    test::StandIn machine;
    fs::path root() const { return machine.root(); }

    void SetUp() override {
        fs::create_directories(root() / "Program Files");
        fs::create_directories(root() / "real" / "inner");
        fs::create_symlink(root() / "real", root() / "link");
        fs::create_symlink(root() / "nowhere", root() / "dangling");
        test::write_text(root() / "file.txt", "x");
    }
};

TEST_F(FolderPicker, TheDialogOpensAtTheNearestExistingFolder) {
    const struct {
        std::string current;
        std::optional<fs::path> start;
    } cases[] = {
        {(root() / "Program Files" / "Vintrela").string(), root() / "Program Files"},
        {(root() / "Program Files").string(), root() / "Program Files"},
        {(root() / "Program Files" / "a" / "b" / "c").string(), root() / "Program Files"},
        {(root() / "link" / "inner").string(), root() / "link" / "inner"},
        {(root() / "link" / "gone").string(), root() / "link"},
        {(root() / "dangling" / "x").string(), root()},
        {(root() / "file.txt" / "x").string(), root()},
        {(root() / "real" / "inner").string() + "/", fs::path((root() / "real" / "inner").string() + "/")},
        {"", std::nullopt},
        {"no-such-relative/folder", std::nullopt},
        {"/", fs::path("/")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_existing_folder(c.current), c.start) << c.current;
    }
}

TEST_F(FolderPicker, TheAnswerEndsInVintrelaAndMustHaveAnExactText) {
    const struct {
        fs::path chosen;
        std::optional<std::string> shown;
    } cases[] = {
        {root() / "Games", (root() / "Games" / "Vintrela").string()},
        {root() / "Apps" / "Vintrela", (root() / "Apps" / "Vintrela").string()},
        {root() / "Apps" / "VINTRELA", (root() / "Apps" / "VINTRELA").string()},
        {root() / "Игры", (root() / "Игры" / "Vintrela").string()},
        {root() / "bad\xff", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(picked_folder_text(c.chosen), c.shown) << c.chosen;
}

TEST_F(FolderPicker, TheDialogIsAskedForTheStartFolderAndItsAnswerComesBack) {
    const struct {
        std::string current;
        const char* answer;
        std::string asked;
        std::optional<std::string> result;
    } cases[] = {
        {(root() / "Program Files" / "Vintrela").string(), "/d/Games",
         (root() / "Program Files").string(), "/d/Games/Vintrela"},
        {"", "cancel", "nothing", std::nullopt},
        {(root() / "gone" / "Vintrela").string(), "/d/bad\xfe", root().string(), std::nullopt},
    };
    for (const auto& c : cases) {
        machine.set_env("VINTRELA_PICKER_ANSWER", c.answer);
        test::StderrCapture err(machine.temp() / "stderr.txt");
        EXPECT_EQ(pick_folder(nullptr, c.current), c.result) << c.current;
        EXPECT_EQ(err.text(), "Vintrela: folder picker at " + c.asked + "\n");
    }
}

TEST_F(FolderPicker, WithoutADisplayThereIsNoAnswer) {
    machine.set_env("VINTRELA_PICKER_ANSWER", std::nullopt);
    machine.set_env("DISPLAY", std::nullopt);
    machine.set_env("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EQ(pick_folder(nullptr, root().string()), std::nullopt);
}

}  // namespace
}  // namespace vintrela
