#include <gtest/gtest.h>

#include "platform/windows/wide.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "install/cleanup.h"
#include "platform/cleanup.h"
#include "windows/temp_folder.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// True once `done` holds, checked every 100 ms for at most 30 s.
template <class F>
bool eventually(F done) {
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
        if (done()) return true;
    }
    return done();
}

// An uninstall in the temporary copy: the data folder, the install folder's uninstaller, the
// folder when empty, and the copy itself, all with blanks and non-ASCII letters in their paths.
struct Leftovers {
    test::TempFolder root;
    fs::path data = root.path() / L"Temp dir" / L"Vintrela-setup-webview";
    fs::path folder = root.path() / L"Program Files ü" / L"Vintrela";
    fs::path copy = root.path() / L"Temp dir" / L"Vintrela-uninstall-4242.exe";

    Leftovers() {
        write_file(data / L"EBWebView" / L"Default" / L"Cookies");
        write_file(folder / L"uninstall.exe");
        write_file(copy);
    }
    platform::CleanupPlan plan() const {
        platform::CleanupPlan p;
        p.command = cleanup_command(data, folder, copy);
        p.data_folder = data;
        p.uninstaller = folder / L"uninstall.exe";
        p.install_folder = folder;
        p.self = copy;
        return p;
    }
};

TEST(StartCleanup, RemovesTheLeftoversAfterAPause) {
    Leftovers left;
    platform::start_cleanup(left.plan());
    EXPECT_TRUE(present(left.data));  // returns at once; the removals wait for their pause

    EXPECT_TRUE(eventually([&] { return !present(left.copy); }));
    EXPECT_FALSE(present(left.data));
    EXPECT_FALSE(present(left.folder));
}

TEST(StartCleanup, AFolderWithAUsersFileStays) {
    Leftovers left;
    write_file(left.folder / L"notes.txt");
    platform::start_cleanup(left.plan());

    EXPECT_TRUE(eventually([&] { return !present(left.copy); }));
    EXPECT_FALSE(present(left.folder / L"uninstall.exe"));
    EXPECT_TRUE(present(left.folder / L"notes.txt"));
}

TEST(StartCleanup, OurWorkingFolderInTheInstallFolderDoesNotKeepIt) {
    Leftovers left;
    wchar_t buf[MAX_PATH * 2];
    const std::wstring saved(buf, GetCurrentDirectoryW(MAX_PATH * 2, buf));
    ASSERT_TRUE(SetCurrentDirectoryW(left.folder.c_str()));
    platform::start_cleanup(left.plan());
    SetCurrentDirectoryW(saved.c_str());  // as our own end would let it go

    EXPECT_TRUE(eventually([&] { return !present(left.folder); }));
}

}  // namespace
}  // namespace vintrela
