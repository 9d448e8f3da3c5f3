#include <gtest/gtest.h>

#include "platform/windows/wide.h"

#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <fstream>
#include <regex>
#include <thread>

#include "platform/shortcut.h"
#include "windows/temp_folder.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using platform::save_shell_link;
using platform::ShellLink;

struct Loaded {
    std::wstring target, working_folder, icon, description;
    int icon_index = -1;
};

// Reads a saved link back through the shell's own link object.
std::optional<Loaded> load(const fs::path& lnk) {
    // result is set only when creating the link object, getting its file interface and loading the
    // file all succeed; each getter after that fills its field only if it succeeds. SLGP_RAWPATH
    // returns the target as stored, not expanded.
    std::optional<Loaded> result;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(lnk.c_str(), STGM_READ))) {
        wchar_t buf[MAX_PATH * 2];
        Loaded l;
        if (SUCCEEDED(link->GetPath(buf, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) l.target = buf;
        if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH * 2))) l.working_folder = buf;
        if (SUCCEEDED(link->GetIconLocation(buf, MAX_PATH * 2, &l.icon_index))) l.icon = buf;
        if (SUCCEEDED(link->GetDescription(buf, MAX_PATH * 2))) l.description = buf;
        result = l;
    }
    // The interfaces are released before CoUninitialize, which matches this function's own
    // CoInitializeEx.
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    return result;
}

struct Install {
    test::TempFolder root;
    fs::path folder = root.path() / L"Program Files ü" / L"Vintrela";
    fs::path exe = folder / L"Vintrela.exe";
    fs::path lnk = root.path() / L"Desktop" / L"Vintrela.lnk";

    Install() {
        fs::create_directories(folder);
        fs::create_directories(lnk.parent_path());
        // Writing two bytes is enough to make the executable exist at its path.
        std::ofstream(exe) << "MZ";
    }
    // The fields are the target, working folder, icon file and description, as the first test
    // reads them back; the icon index is expected to be 0.
    ShellLink link() const { return {exe, folder, exe, "Vintrela"}; }
};

TEST(SaveShellLink, SavesWhatTheShellReadsBack) {
    Install in;
    ASSERT_TRUE(save_shell_link(in.lnk, in.link()));
    auto l = load(in.lnk);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->target, in.exe.native());
    EXPECT_EQ(l->working_folder, in.folder.native());
    EXPECT_EQ(l->icon, in.exe.native());
    EXPECT_EQ(l->icon_index, 0);
    EXPECT_EQ(l->description, L"Vintrela");
}

TEST(SaveShellLink, ReplacesAFileOfThatName) {
    Install in;
    std::ofstream(in.lnk) << "not a shortcut";
    ASSERT_TRUE(save_shell_link(in.lnk, in.link()));
    auto l = load(in.lnk);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->target, in.exe.native());
}

TEST(SaveShellLink, AMissingFolderGivesTheShellsErrorAndNoFile) {
    Install in;
    const fs::path lnk = in.root.path() / L"no such folder" / L"Vintrela.lnk";
    auto saved = save_shell_link(lnk, in.link());
    ASSERT_FALSE(saved);
    // The error is either a message followed by the code in parentheses or the code alone, each
    // written as 0x with eight uppercase hex digits.
    EXPECT_TRUE(
        std::regex_match(saved.error(), std::regex(R"((.+ \(0x[0-9A-F]{8}\)|0x[0-9A-F]{8}))")))
        << saved.error();
    EXPECT_FALSE(fs::exists(lnk));
}

TEST(SaveShellLink, EntersAnApartmentOnlyWhereTheThreadHasNone) {
    // A thread with no apartment is left in a single-threaded one; a thread in either kind stays
    // in it. Asking again for the apartment the thread is in answers S_FALSE.
    struct Case {
        std::optional<DWORD> before;
        DWORD after;
    };
    const Case cases[] = {{std::nullopt, COINIT_APARTMENTTHREADED},
                          {COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED},
                          {COINIT_MULTITHREADED, COINIT_MULTITHREADED}};
    Install in;
    // Each case runs on a new thread, so its apartment state starts empty or is only the one set
    // in c.before.
    for (const Case& c : cases) {
        const std::string name = c.before ? std::to_string(*c.before) : "none";
        std::expected<void, std::string> saved;
        HRESULT again = E_FAIL;
        std::thread([&] {
            if (c.before) CoInitializeEx(nullptr, *c.before);
            saved = save_shell_link(in.lnk, in.link());
            // Asking for c.after returns S_FALSE only when the thread is already in that
            // apartment, which shows where save_shell_link left it.
            again = CoInitializeEx(nullptr, c.after);
        }).join();
        EXPECT_TRUE(saved) << name << ": " << (saved ? "" : saved.error());
        EXPECT_EQ(again, S_FALSE) << name;
    }
}

}  // namespace
}  // namespace vintrela
