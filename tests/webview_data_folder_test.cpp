// The web view's data folder in a temporary folder that other users share: whatever stands at
// its fixed name, the web view's data goes only into a folder of this user's own that nobody
// else can change, and the exit cleanup removes that folder and nothing else.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include "install/cleanup.h"
#include "main/window.h"
#include "support/process_guard.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// A real folder (lstat), ours, open to us only.
bool private_and_ours(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0700;
}

// What stands at a path, links not followed: its type, a link's target, a file's text and the
// names in a folder.
std::string what_stands(const fs::path& p) {
    std::error_code ec;
    const auto status = fs::symlink_status(p, ec);
    if (status.type() == fs::file_type::not_found) return "nothing";
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(p, ec).string();
    if (fs::is_regular_file(status)) return "file " + test::read_text(p);
    std::string text = "folder";
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) {
        text += " mode " + std::to_string(st.st_mode & 07777) + " uid " + std::to_string(st.st_uid);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(p, ec)) {
        names.push_back(entry.path().filename().string() + "=" + what_stands(entry.path()));
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) text += " [" + name + "]";
    return text;
}

void make_folder(const fs::path& p, mode_t mode) {
    ASSERT_EQ(::mkdir(p.c_str(), 0700), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;  // past the umask
}

class WebviewDataFolder : public ::testing::Test {
  protected:
    void SetUp() override { WEBVIEW_DATA_FOLDER.reset(); }
    void TearDown() override { WEBVIEW_DATA_FOLDER.reset(); }

    test::ProcessGuard guard_;  // the cleanup shells
    test::StandIn machine_;
};

TEST_F(WebviewDataFolder, WhateverStandsAtTheFixedNameTheDataGoesOnlyIntoAPrivateFolder) {
    const passwd* nobody = ::getpwnam("nobody");
    struct Case {
        const char* what;
        // Plants it at `fixed`; `elsewhere` is an empty folder that a link may lead to.
        std::function<void(const fs::path& fixed, const fs::path& elsewhere)> plant;
        bool used_as_found;
        bool needs_root = false;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}, true},
        {"a private folder of ours, left by an earlier run",
         [](const fs::path& fixed, const fs::path&) {
             make_folder(fixed, 0700);
             test::write_text(fixed / "storage" / "old", "old");
         },
         true},
        {"a folder of ours that others can read",
         [](const fs::path& fixed, const fs::path&) { make_folder(fixed, 0755); }, true},
        {"a link to a folder",
         [](const fs::path& fixed, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, fixed);
         },
         false},
        {"a link to nothing yet",
         [](const fs::path& fixed, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere / "made-by-us", fixed);
         },
         false},
        {"a regular file",
         [](const fs::path& fixed, const fs::path&) { test::write_text(fixed, "theirs"); }, false},
        {"a folder that anybody can write, with a link inside",
         [](const fs::path& fixed, const fs::path& elsewhere) {
             make_folder(fixed, 0777);
             fs::create_directory_symlink(elsewhere, fixed / "storage");
         },
         false},
        {"a folder of another user, with a link inside",
         [nobody](const fs::path& fixed, const fs::path& elsewhere) {
             make_folder(fixed, 0700);
             fs::create_directory_symlink(elsewhere, fixed / "storage");
             ASSERT_EQ(::lchown((fixed / "storage").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
             ASSERT_EQ(::chown(fixed.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         },
         false, true},
    };

    struct Planted {
        const char* what;
        fs::path fixed, elsewhere, used;
        std::string fixed_before, elsewhere_before;
    };
    std::vector<Planted> planted;
    int n = 0;
    for (const auto& c : cases) {
        if (c.needs_root && (::geteuid() != 0 || !nobody)) {
            std::cout << "skipped (needs root and the user nobody): " << c.what << "\n";
            continue;
        }
        SCOPED_TRACE(c.what);
        const fs::path temp = machine_.root() / ("temp-" + std::to_string(++n));
        const fs::path elsewhere = machine_.root() / ("elsewhere-" + std::to_string(n));
        fs::create_directories(temp);
        fs::create_directories(elsewhere);
        machine_.set_env("TMPDIR", temp.string());
        const fs::path fixed = webview_data_dir();
        ASSERT_EQ(fixed, temp / "Vintrela-setup-webview");
        c.plant(fixed, elsewhere);
        const std::string fixed_before = what_stands(fixed);
        const std::string elsewhere_before = what_stands(elsewhere);

        WEBVIEW_DATA_FOLDER.reset();
        const auto used = claim_webview_data_folder();
        ASSERT_TRUE(used);
        EXPECT_EQ(WEBVIEW_DATA_FOLDER, used);
        EXPECT_TRUE(private_and_ours(*used)) << what_stands(*used);
        EXPECT_EQ(used->parent_path(), temp);
        if (c.used_as_found) {
            EXPECT_EQ(*used, fixed);
        } else {
            EXPECT_NE(*used, fixed);
            EXPECT_TRUE(used->filename().string().starts_with("Vintrela-setup-webview-")) << *used;
            EXPECT_EQ(what_stands(fixed), fixed_before);
        }

        // The web view fills it; nothing of that may arrive elsewhere.
        test::write_text(*used / "storage" / "data", "ours");
        test::write_text(*used / "mesa_shader_cache" / "index", "ours");
        EXPECT_EQ(what_stands(elsewhere), elsewhere_before);

        on_run_event(false, false, shell::RunEvent::exit);
        planted.push_back({c.what, fixed, elsewhere, *used, fixed_before, elsewhere_before});
    }

    // The cleanups run about two seconds after their start: each takes the folder used and
    // leaves what someone else put at the fixed name.
    for (const auto& p : planted) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(test::wait_until([&] { return !fs::exists(fs::symlink_status(p.used)); },
                                     std::chrono::seconds(20)));
        if (p.used != p.fixed) {
            EXPECT_EQ(what_stands(p.fixed), p.fixed_before);
        }
        EXPECT_EQ(what_stands(p.elsewhere), p.elsewhere_before);
    }
}

TEST_F(WebviewDataFolder, WithoutAFolderOfOurOwnTheCleanupRemovesNone) {
    // Something else stands at the name, and this run made no data folder.
    test::write_text(webview_data_dir(), "theirs");
    on_run_event(false, false, shell::RunEvent::exit);
    ASSERT_TRUE(test::wait_until([&] { return guard_.marked().empty(); }));  // the cleanup has run
    EXPECT_EQ(test::read_text(webview_data_dir()), "theirs");
    // The Windows command then has no folder removal at all.
    const auto plan = cleanup_plan({}, std::nullopt, std::nullopt);
    EXPECT_EQ(plan.command.find("rmdir"), std::string::npos);
    EXPECT_TRUE(plan.variables.empty());
}

TEST_F(WebviewDataFolder, WithoutAFolderOfItsOwnTheWebViewKeepsNothing) {
    // A temporary folder that does not exist: neither the fixed name nor a fresh folder can be
    // made there.
    machine_.set_env("TMPDIR", (machine_.root() / "no-such-temp").string());
    EXPECT_EQ(claim_webview_data_folder(), std::nullopt);
    EXPECT_EQ(WEBVIEW_DATA_FOLDER, std::nullopt);
    EXPECT_FALSE(fs::exists(machine_.root() / "no-such-temp"));
}

}  // namespace
}  // namespace vintrela
