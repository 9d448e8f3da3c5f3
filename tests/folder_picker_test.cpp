/*
 * Tests the folder dialog's helpers: finding the folder the dialog opens at, the text shown for a
 * chosen folder, and pick_folder itself. The fixture builds a small tree with a real folder, a
 * symlink to it, a dangling symlink and a plain file. Fixed cases, three thousand random texts
 * checked against a simple walk up through each ancestor, and megabyte-long texts all call
 * nearest_existing_folder. pick_folder takes its answer from VINTRELA_PICKER_ANSWER and writes one
 * line to stderr naming the folder it asked the dialog to open at.
 */
#include "main/folder_picker.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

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
        // The link leads to real, so paths through it exist; dangling leads to nothing and never
        // counts as a folder.
        fs::create_symlink(root() / "real", root() / "link");
        fs::create_symlink(root() / "nowhere", root() / "dangling");
        test::write_text(root() / "file.txt", "x");
    }
};

// The search drops one trailing name at a time from the text and never resolves "..".
// "inner/../gone" stops at "inner/..", while "none/../real" falls back to the root because "none"
// does not exist. A path that exists keeps its trailing separators. A name that is dropped takes
// its separators with it, but separators before a kept name stay. Empty and missing relative texts
// give nothing.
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
        {(root() / "real" / "inner").string() + "/",
         fs::path((root() / "real" / "inner").string() + "/")},
        {(root() / "real" / "inner").string() + "///",
         fs::path((root() / "real" / "inner").string() + "///")},
        {(root() / "real" / "gone").string() + "///", root() / "real"},
        {root().string() + "//real///gone//x", fs::path(root().string() + "//real")},
        {(root() / "real" / "inner" / ".." / "gone").string(), root() / "real" / "inner" / ".."},
        {(root() / "none" / ".." / "real").string(), root()},
        {(root() / "Program Files").string() + std::string("\0x", 2), root()},
        {"", std::nullopt},
        {"no-such-relative/folder", std::nullopt},
        {"/", fs::path("/")},
        {"//", fs::path("//")},
        {"///no-such-folder", fs::path("/")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_existing_folder(c.current), c.start) << c.current;
    }
}

// The folder that a walk up through every ancestor, one at a time, finds first.
std::optional<fs::path> first_folder_walking_up(const std::string& current) {
    // Reference search for the random test: it asks every ancestor, one at a time.
    fs::path p(current);
    while (!p.empty()) {
        std::error_code ec;
        // With an error_code, a failed check counts as not a folder; symlinks are followed.
        if (fs::is_directory(p, ec)) return p;
        fs::path parent = p.parent_path();
        // At "/" the parent is the path itself, so the loop stops there. A relative text reaches
        // an empty path instead, which ends the loop.
        if (parent == p) break;
        p = std::move(parent);
    }
    return std::nullopt;
}

// Texts made of names that exist or not, links, a file, steps up and runs of separators: the
// search finds what the walk up finds, whatever it asks on its way.
TEST_F(FolderPicker, FindsWhatAWalkUpThroughEveryAncestorFinds) {
    fs::create_directories(root() / "real" / "inner" / "deeper");
    const std::vector<std::string> parts = {"real", "inner",    "deeper",   "none",
                                            "link", "dangling", "file.txt", "..",
                                            ".",    "...",      " ",        ""};
    // A fixed seed makes the 3000 texts the same on every run.
    std::mt19937 random(16);
    for (int n = 0; n < 3000; ++n) {
        // Every fifth text starts from the system root instead of the machine's root; with no
        // parts it is the empty text.
        std::string current = n % 5 == 0 ? "" : root().string();
        const int length = static_cast<int>(random() % 9);
        for (int i = 0; i < length; ++i) {
            // One separator in four is doubled, to test runs of separators.
            current += random() % 4 == 0 ? "//" : "/";
            current += parts[random() % parts.size()];
        }
        EXPECT_EQ(nearest_existing_folder(current), first_folder_walking_up(current)) << current;
    }
}

// The search runs on the window's thread: even a megabyte of text (half a million ancestors)
// is searched at once. A search that took the whole text apart again at each ancestor would
// take hours here.
TEST_F(FolderPicker, AVeryLongTextIsSearchedAtOnce) {
    // About 1 MiB of "/a" gives some half a million ancestors that do not exist, each of which the
    // search must step past.
    const std::string program_files = (root() / "Program Files").string();
    std::string deep = program_files;
    while (deep.size() < (1u << 20)) deep += "/a";
    // Each "/b//" step adds a name and a run of separators, four bytes per ancestor.
    std::string deep_with_runs = program_files;
    while (deep_with_runs.size() < (1u << 20)) deep_with_runs += "/b//";
    const struct {
        std::string current;
        std::optional<fs::path> start;
    } cases[] = {
        {deep, root() / "Program Files"},
        {deep_with_runs, root() / "Program Files"},
        {program_files + "/" + std::string(1u << 20, 'x'), root() / "Program Files"},
        {program_files + std::string(1u << 20, '/') + "x", root() / "Program Files"},
        {"no-such-relative" + std::string(1u << 20, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_existing_folder(c.current), c.start) << c.current.substr(0, 80);
    }
}

// Vintrela is appended unless the chosen folder's last name already matches regardless of case. A
// name that is not valid UTF-8 gives no text at all.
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

// With an empty current there is no start folder, and the stderr line says "nothing". An answer
// that is not valid UTF-8 gives no result, even though the dialog was asked.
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
        // Gathers what is written to stderr in a file for the time this object lives, so that the
        // line can be compared.
        test::StderrCapture err(machine.temp() / "stderr.txt");
        EXPECT_EQ(pick_folder(nullptr, c.current), c.result) << c.current;
        EXPECT_EQ(err.text(), "Vintrela: folder picker at " + c.asked + "\n");
    }
}

// Without a set answer and without DISPLAY or WAYLAND_DISPLAY, no dialog can open and there is no
// result.
TEST_F(FolderPicker, WithoutADisplayThereIsNoAnswer) {
    machine.set_env("VINTRELA_PICKER_ANSWER", std::nullopt);
    machine.set_env("DISPLAY", std::nullopt);
    machine.set_env("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EQ(pick_folder(nullptr, root().string()), std::nullopt);
}

}  // namespace
}  // namespace vintrela
