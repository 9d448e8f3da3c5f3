#include <gtest/gtest.h>

#include "platform/windows/wide.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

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
// folder when empty, the copy itself and its hand-off folder, all with blanks and non-ASCII
// letters (and `odd`, when given) in their paths.
struct Leftovers {
    test::TempFolder root;
    std::wstring odd;
    fs::path data = root.path() / (L"Temp dir" + odd) / L"Vintrela-setup-webview";
    fs::path folder = root.path() / (L"Program Files ü" + odd) / L"Vintrela";
    fs::path own = root.path() / (L"Temp dir" + odd) / (L"Vintrela-uninstall-ab12" + odd);
    fs::path copy = own / L"Vintrela-uninstall-4242.exe";

    explicit Leftovers(std::wstring odd_part = L"") : odd(std::move(odd_part)) {
        write_file(data / L"EBWebView" / L"Default" / L"Cookies");
        write_file(folder / L"uninstall.exe");
        write_file(copy);
    }
    platform::CleanupPlan plan() const { return cleanup_plan(data, folder, copy); }
    bool gone() const {
        return !present(data) && !present(folder) && !present(copy) && !present(own);
    }
};

TEST(StartCleanup, RemovesTheLeftoversAfterAPause) {
    Leftovers left;
    platform::start_cleanup(left.plan());
    EXPECT_TRUE(present(left.data));  // returns at once; the removals wait for their pause

    EXPECT_TRUE(eventually([&] { return !present(left.own); }));
    EXPECT_FALSE(present(left.copy));
    EXPECT_FALSE(present(left.data));
    EXPECT_FALSE(present(left.folder));
}

// Names that cmd.exe would read as its own syntax if they were part of the command's text:
// variables ("%"), escapes ("^"), command separators ("&"), delayed expansion ("!"), blocks
// ("(") and blanks. Each path reaches cmd.exe only through its environment. A pair that names a
// defined variable ("%TEMP%") is not among them: Wine's cmd.exe, unlike Windows', expands such
// a value once more.
TEST(StartCleanup, NamesThatCmdWouldReadAsSyntaxGoAllTheSame) {
    const std::vector<std::wstring> odd = {L" 100% Apps",   L" 50%",           L" %NoSuchVariable%",
                                           L" ^%TEMP^%",    L" a^b^^",         L" x & y",
                                           L" !bang!",      L" !TEMP! !",      L" (paren) x",
                                           L"   blanks  x", L" 100% ^&!( Apps"};
    std::vector<std::unique_ptr<Leftovers>> all;
    for (const auto& o : odd) {
        all.push_back(std::make_unique<Leftovers>(o));
        platform::start_cleanup(all.back()->plan());
    }
    EXPECT_TRUE(eventually([&] {
        for (const auto& left : all)
            if (!left->gone()) return false;
        return true;
    }));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Leftovers& left = *all[i];
        const std::string name = platform::win::narrow(odd[i]);
        EXPECT_FALSE(present(left.data)) << name;
        EXPECT_FALSE(present(left.folder)) << name;
        EXPECT_FALSE(present(left.copy)) << name;
        EXPECT_FALSE(present(left.own)) << name;
        EXPECT_TRUE(present(left.folder.parent_path()))
            << name << ": only what the plan names goes";
    }
}

// With delayed expansion switched on for every cmd.exe of the user (a value the user's own
// programs can set), a "!" in a name would still be read after the quotes.
TEST(StartCleanup, TheRegistrysDelayedExpansionChangesNothing) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Command Processor", 0,
                              nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD old = 0, old_size = sizeof old;
    const bool had = RegQueryValueExW(key, L"DelayedExpansion", nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&old), &old_size) == ERROR_SUCCESS;
    const DWORD on = 1;
    ASSERT_EQ(RegSetValueExW(key, L"DelayedExpansion", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
    Leftovers left(L" !TEMP! !");
    platform::start_cleanup(left.plan());
    const bool gone = eventually([&] { return left.gone(); });
    if (had) {
        RegSetValueExW(key, L"DelayedExpansion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old),
                       sizeof old);
    } else {
        RegDeleteValueW(key, L"DelayedExpansion");
    }
    RegCloseKey(key);
    EXPECT_TRUE(gone);
}

TEST(StartCleanup, AFolderWithAUsersFileStays) {
    Leftovers left;
    write_file(left.folder / L"notes.txt");
    platform::start_cleanup(left.plan());

    EXPECT_TRUE(eventually([&] { return !present(left.own); }));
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
