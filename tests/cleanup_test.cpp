#include "install/cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/process.h"
#include "support/process_guard.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using std::chrono::steady_clock;

using test::wait_until;

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

const fs::path kData = "/tmp/Temp/Vintrela-setup-webview";
const fs::path kFolder = "/opt/Program Files/Vintrela";
const fs::path kSelf = "/tmp/Temp/Vintrela-uninstall-4242.exe";

// The command names every path through a variable of cmd.exe's environment, numbered in the
// order of the removals.
std::string var(int n) {
    return "\"%VINTRELA_CLEANUP_" + std::to_string(n) + "%\"";
}
using Vars = std::vector<std::pair<std::string, fs::path>>;
std::pair<std::string, fs::path> v(int n, const fs::path& p) {
    return {"VINTRELA_CLEANUP_" + std::to_string(n), p};
}

TEST(CleanupCommand, ThePiecesOfEachCase) {
    const std::string ping = "ping 127.0.0.1 -n 3 >nul & rmdir /s /q " + var(1);
    const std::string folder = " & del /f /q " + var(2) + " & rmdir " + var(3);
    const fs::path copy = "/tmp/Temp/Vintrela-uninstall-Ab12Cd/Vintrela-uninstall-4242.exe";
    struct Case {
        const char* name;
        std::optional<fs::path> folder, self;
        std::string expected;
        Vars vars;
    } cases[] = {
        {"install, then exit", std::nullopt, std::nullopt, ping, {v(1, kData)}},
        {"uninstall outside the copy",
         kFolder,
         std::nullopt,
         ping + folder,
         {v(1, kData), v(2, kFolder / "uninstall.exe"), v(3, kFolder)}},
        {"uninstall in the copy",
         kFolder,
         copy,
         ping + folder + " & del /f /q " + var(4) + " & rmdir " + var(5),
         {v(1, kData), v(2, kFolder / "uninstall.exe"), v(3, kFolder), v(4, copy),
          v(5, copy.parent_path())}},
        {"the copy closed without uninstalling",
         std::nullopt,
         copy,
         ping + " & del /f /q " + var(2) + " & rmdir " + var(3),
         {v(1, kData), v(2, copy), v(3, copy.parent_path())}},
        {"a copy outside a hand-off folder",
         std::nullopt,
         kSelf,
         ping + " & del /f /q " + var(2),
         {v(1, kData), v(2, kSelf)}},
    };
    for (const auto& c : cases) {
        const auto plan = cleanup_plan(kData, c.folder, c.self);
        EXPECT_EQ(plan.command, c.expected) << c.name;
        EXPECT_EQ(plan.variables, c.vars) << c.name;
    }
}

TEST(CleanupCommand, OddNamesReachCmdOnlyThroughItsEnvironment) {
    // cmd.exe expands "%NAME%" once and takes the value as plain text between the quotes, so
    // the text of the command is the same whatever the names hold.
    const std::vector<std::string> odd = {"/tmp/100% Apps", "/tmp/pct%PATH%",
                                          "/tmp/lone%",     "/tmp/A & B ^ (c) ; d ! Данные",
                                          "/tmp/bang!x!",   "/tmp/bad\xff"};
    const std::string expected = "ping 127.0.0.1 -n 3 >nul & rmdir /s /q " + var(1) +
                                 " & del /f /q " + var(2) + " & rmdir " + var(3) + " & del /f /q " +
                                 var(4);
    for (const auto& name : odd) {
        const fs::path p = name;
        const auto plan = cleanup_plan(p, p, p / "self.exe");
        EXPECT_EQ(plan.command, expected) << name;
        EXPECT_EQ(plan.variables,
                  (Vars{v(1, p), v(2, p / "uninstall.exe"), v(3, p), v(4, p / "self.exe")}))
            << name;
    }
}

TEST(CleanupCommand, APathThatWouldEndTheQuotedTextIsLeftOut) {
    // Windows names hold neither a double quote nor a control character; in cmd.exe's text
    // either would end the quoted part, and the rest would run as commands of its own.
    const std::string ping = "ping 127.0.0.1 -n 3 >nul";
    const std::vector<std::string> hostile = {"q\"uote", "line\nbreak", "carriage\rreturn",
                                              "tab\there"};
    for (const auto& bad : hostile) {
        const fs::path p = "/x/" + bad;
        auto plan = cleanup_plan(p, fs::path("/p/V"), fs::path("/t/s.exe"));
        EXPECT_EQ(plan.command,
                  ping + " & del /f /q " + var(1) + " & rmdir " + var(2) + " & del /f /q " + var(3))
            << bad;
        EXPECT_EQ(plan.variables,
                  (Vars{v(1, "/p/V/uninstall.exe"), v(2, "/p/V"), v(3, "/t/s.exe")}))
            << bad;
        plan = cleanup_plan("/t/d", p, fs::path("/t/s.exe"));
        EXPECT_EQ(plan.command, ping + " & rmdir /s /q " + var(1) + " & del /f /q " + var(2))
            << bad;
        plan = cleanup_plan("/t/d", fs::path("/p/V"), p);
        EXPECT_EQ(plan.command, ping + " & rmdir /s /q " + var(1) + " & del /f /q " + var(2) +
                                    " & rmdir " + var(3))
            << bad;
        plan = cleanup_plan(p, p, p);
        EXPECT_EQ(plan.command, ping) << bad;
        EXPECT_TRUE(plan.variables.empty()) << bad;
        // The host's cleanup takes every path as an argument: nothing is left out there.
        EXPECT_EQ(plan.data_folder, p);
        EXPECT_EQ(plan.self, p);
    }
}

TEST(CleanupPlan, TheCopyAloneRemovesItself) {
    const auto exe = platform::current_exe();
    ASSERT_TRUE(exe);
    struct Case {
        bool uninstall, child, removes_self;
    } cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        const auto plan = cleanup_plan(kData, c.uninstall, c.child, kFolder);
        EXPECT_EQ(plan.data_folder, kData);
        EXPECT_EQ(plan.uninstaller, kFolder / "uninstall.exe");
        EXPECT_EQ(plan.install_folder, kFolder);
        EXPECT_EQ(plan.self, c.removes_self ? exe : std::nullopt);
        EXPECT_EQ(plan.command, cleanup_plan(kData, kFolder, plan.self).command);
    }
    const auto plan = cleanup_plan(kData, true, true, std::nullopt);
    EXPECT_FALSE(plan.uninstaller);
    EXPECT_FALSE(plan.install_folder);
}

TEST(CleanupPlan, TheCopysOwnHandOffFolderGoesWithIt) {
    struct Case {
        const char* self;
        std::optional<fs::path> folder;
    } cases[] = {
        {"/tmp/Temp/Vintrela-uninstall-Ab12Cd/Vintrela-uninstall-42.exe",
         "/tmp/Temp/Vintrela-uninstall-Ab12Cd"},
        {"/tmp/Temp/Vintrela-uninstall-42.exe", std::nullopt},
        {"/tmp/Temp/Vintrela-uninstall-Ab12Cd/uninstall.exe", std::nullopt},
        {"/tmp/Downloads/Vintrela-uninstall-42.exe", std::nullopt},
        {"/opt/Vintrela/Vintrela-uninstall-42.exe", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto plan = cleanup_plan(kData, std::nullopt, fs::path(c.self));
        EXPECT_EQ(plan.self, fs::path(c.self));
        EXPECT_EQ(plan.self_folder, c.folder) << c.self;
    }
    EXPECT_FALSE(cleanup_plan(kData, std::nullopt, std::nullopt).self_folder);
}

// The items of one cleanup and look-alikes next to them that must survive it.
struct Scene {
    fs::path data, folder, self;
    std::vector<fs::path> keep;
};

Scene make_scene(const fs::path& base, const std::string& name) {
    Scene s{base / (name + "-data"), base / (name + "-inst"), base / (name + "-self.exe"), {}};
    test::write_text(s.data / "Default" / "Cache" / "f_000001", "cache");
    test::write_text(s.data / "Local State", "{}");
    test::write_text(s.folder / "uninstall.exe", "MZ");
    test::write_text(s.self, "MZ");
    for (const auto& sibling :
         {name + "-data ", name + "-dat", name + "-data.bak", " " + name + "-data", name + "-inst2",
          name + "-self.exe2", name + "-self.ex"}) {
        test::write_text(base / sibling / "keep.txt", "keep");
        s.keep.push_back(base / sibling / "keep.txt");
    }
    test::write_text(s.folder.parent_path() / (name + "-inst.uninstall.exe"), "keep");
    s.keep.push_back(s.folder.parent_path() / (name + "-inst.uninstall.exe"));
    return s;
}

platform::CleanupPlan plan_for(const Scene& s) {
    auto plan = cleanup_plan(s.data, false, false, s.folder);
    plan.self = s.self;  // the test binary itself must stay
    return plan;
}

TEST(CleanupRun, HostileNamesReachTheCleanupIntact) {
    test::StandIn machine;
    test::TempFolder base;
    // Relative paths that a spliced name would reach; the shell runs in `base`.
    test::write_text(base.path() / "victim" / "keep.txt", "keep");
    test::write_text(base.path() / "-rf", "keep");
    const std::vector<std::string> names = {
        "with  blanks",
        "quote\"d'single'",
        "dollar$HOME${IFS}x",
        "back`rm -rf victim`tick",
        "sub$(rm -rf victim)",
        "amp & rm -rf victim",
        "pct%PATH%",
        "semi; rm -rf victim",
        "new\nline\nrm -rf victim",
        "-rf",
        "star*",
        "Данные ✓",
        "100% ^&!( Apps",
    };
    std::vector<Scene> scenes;
    for (const auto& n : names) scenes.push_back(make_scene(base.path(), n));

    const fs::path cwd = fs::current_path();
    fs::current_path(base.path());
    for (const auto& s : scenes) platform::start_cleanup(plan_for(s));
    fs::current_path(cwd);

    const bool all_gone = wait_until([&] {
        for (const auto& s : scenes) {
            if (present(s.data) || present(s.folder) || present(s.self)) return false;
        }
        return true;
    });
    for (size_t i = 0; i < scenes.size(); ++i) {
        const auto& s = scenes[i];
        EXPECT_FALSE(present(s.data)) << names[i];
        EXPECT_FALSE(present(s.folder)) << names[i];
        EXPECT_FALSE(present(s.self)) << names[i];
        for (const auto& k : s.keep) EXPECT_TRUE(present(k)) << names[i] << ": " << k;
    }
    EXPECT_TRUE(all_gone);
    EXPECT_TRUE(present(base.path() / "victim" / "keep.txt"));
    EXPECT_TRUE(present(base.path() / "-rf"));
}

TEST(CleanupRun, AFolderWithAUsersFileStays) {
    test::StandIn machine;
    test::TempFolder base;
    Scene s = make_scene(base.path(), "Vintrela");
    test::write_text(s.folder / "my notes.txt", "mine");
    platform::start_cleanup(plan_for(s));
    ASSERT_TRUE(wait_until([&] { return !present(s.folder / "uninstall.exe"); }));
    // The later removals still ran.
    EXPECT_TRUE(wait_until([&] { return !present(s.self); }));
    EXPECT_FALSE(present(s.data));
    EXPECT_EQ(test::read_text(s.folder / "my notes.txt"), "mine");
}

TEST(CleanupRun, MissingItemsAndAbsentPiecesAreNoError) {
    test::StandIn machine;
    test::TempFolder base;
    const fs::path self = base.path() / "self.exe";
    test::write_text(self, "MZ");
    // The data folder and the install folder do not exist; the self file is still deleted.
    platform::CleanupPlan plan =
        cleanup_plan(base.path() / "no-data", false, false, base.path() / "no-folder");
    plan.self = self;
    platform::start_cleanup(plan);
    EXPECT_TRUE(wait_until([&] { return !present(self); }));
    // Only the data folder: the siblings stay.
    const fs::path data = base.path() / "data";
    test::write_text(data / "x", "x");
    test::write_text(base.path() / "uninstall.exe", "keep");
    platform::start_cleanup(cleanup_plan(data, true, false, std::nullopt));
    EXPECT_TRUE(wait_until([&] { return !present(data); }));
    EXPECT_TRUE(present(base.path() / "uninstall.exe"));
}

TEST(CleanupRun, TheCopysHandOffFolderGoesOnceEmpty) {
    test::StandIn machine;
    test::TempFolder base;
    const fs::path own = base.path() / "Vintrela-uninstall-Ab12Cd";
    const fs::path copy = own / "Vintrela-uninstall-42.exe";
    test::write_text(copy, "MZ");
    const fs::path other = base.path() / "Vintrela-uninstall-Ef34Gh";
    test::write_text(other / "Vintrela-uninstall-43.exe", "MZ");
    test::write_text(other / "kept.txt", "keep");
    platform::start_cleanup(cleanup_plan(base.path() / "no-data", std::nullopt, copy));
    platform::start_cleanup(
        cleanup_plan(base.path() / "no-data", std::nullopt, other / "Vintrela-uninstall-43.exe"));
    EXPECT_TRUE(wait_until([&] { return !present(own); }));
    EXPECT_TRUE(wait_until([&] { return !present(other / "Vintrela-uninstall-43.exe"); },
                           std::chrono::seconds(15)));
    EXPECT_EQ(test::read_text(other / "kept.txt"), "keep") << "a folder that holds more stays";
}

// The process ids whose command line holds `arg` as one argument.
std::vector<pid_t> processes_with_argument(const std::string& arg) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        while (start < cmdline.size()) {
            const size_t end = cmdline.find('\0', start);
            if (cmdline.substr(start, end - start) == arg) {
                out.push_back(std::stoi(name));
                break;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return out;
}

// Those of `pids` whose parent is not among them.
std::vector<pid_t> topmost(const std::vector<pid_t>& pids) {
    const std::set<pid_t> all(pids.begin(), pids.end());
    std::vector<pid_t> out;
    for (pid_t pid : pids) {
        std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;  // gone meanwhile
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        if (!all.contains(parent)) out.push_back(pid);
    }
    return out;
}

TEST(CleanupRun, TheShellIsDetachedAndHoldsNothingOfOurs) {
    test::StandIn machine;
    test::TempFolder base;
    const fs::path data = base.path() / "data";
    test::write_text(data / "x", "x");
    int leak[2];
    ASSERT_EQ(::pipe(leak), 0);  // inheritable, as a careless library's descriptor would be

    platform::start_cleanup(cleanup_plan(data, false, false, std::nullopt));

    // No child is left behind to be reaped: the shell is not ours.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // The shell's own children (its sleep, its rm) carry the same arguments for a moment
    // between their fork and their exec, which a loaded machine makes long: the shell is the
    // one whose parent is not among them.
    std::vector<pid_t> shells;
    ASSERT_TRUE(wait_until([&] {
        shells = topmost(processes_with_argument(data.string()));
        return !shells.empty();
    }));
    ASSERT_EQ(shells.size(), 1u);
    const pid_t shell = shells[0];
    EXPECT_NE(::getsid(shell), ::getsid(0));
    EXPECT_EQ(::getsid(shell), ::getpgid(shell)) << "a session of its own";
    EXPECT_EQ(test::open_descriptors(shell),
              (std::map<std::string, fs::path>{
                  {"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}}));
    ::close(leak[0]);
    ::close(leak[1]);
    EXPECT_TRUE(wait_until([&] { return !present(data); }));
}

// The web view's helper processes may still write into the data folder when the removal comes.
// A writer makes a file in it every millisecond from before the first removal until two seconds
// after: the folder must still go once the writer has stopped.
TEST(CleanupRun, TheDataFolderGoesThoughAProcessStillWritesIntoItAtFirst) {
    test::StandIn machine;
    test::TempFolder base;
    const fs::path data = base.path() / "Temp" / "Vintrela-setup-webview";
    test::write_text(data / "Default" / "Cookies", "c");
    test::ProcessGuard guard;  // ends the writer and the cleanup whatever the test's outcome

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const auto until = steady_clock::now() + std::chrono::seconds(4);
        for (int n = 0; steady_clock::now() < until; ++n) {
            std::ofstream(data / ("journal-" + std::to_string(n))) << "x";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::_exit(0);
    }
    platform::start_cleanup(cleanup_plan(data, false, false, std::nullopt));
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(wait_until([&] { return !present(data); }));
}

// A helper that lives on long after the program and writes into the data folder as it ends, as
// the web view's network process writes its storage when it shuts down: the removal waits for
// it, so the folder does not come back. Once ended, the helper stays a zombie that nobody reaps
// until the test's end, and counts as ended.
TEST(CleanupRun, TheDataFolderGoesOnlyOnceTheHelpersHaveEnded) {
    test::StandIn machine;
    test::TempFolder base;
    const fs::path data = base.path() / "Temp" / "Vintrela-setup-webview";
    test::write_text(data / "Default" / "Cookies", "c");
    test::ProcessGuard guard;  // ends the helper and the cleanup whatever the test's outcome
    int release[2];
    ASSERT_EQ(::pipe(release), 0);

    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        ::close(release[1]);
        char c = 0;
        while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        std::error_code ec;
        fs::create_directories(data / "Default" / "Storage", ec);
        std::ofstream(data / "Default" / "Storage" / "last-write") << "x";
        ::_exit(0);
    }
    ::close(release[0]);
    platform::start_cleanup(cleanup_plan(data, false, false, std::nullopt));
    ASSERT_TRUE(wait_until([&] { return !processes_with_argument(data.string()).empty(); }));
    // Twice the two seconds after which the cleanup would otherwise have removed the folder.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(present(data / "Default" / "Cookies")) << "removed while a helper still ran";

    ::close(release[1]);  // the helper writes its last file and ends
    EXPECT_TRUE(wait_until([&] { return !present(data); }));
    int status = 0;
    EXPECT_EQ(::waitpid(helper, &status, 0), helper);
}

// The product, started for the user as the window ends, may run for hours: it is no helper of
// the web view, and the data folder goes without waiting for it.
TEST(CleanupRun, TheProductStartedDetachedIsNotWaitedFor) {
    test::StandIn machine;
    test::TempFolder base;
    const fs::path data = base.path() / "Temp" / "Vintrela-setup-webview";
    test::write_text(data / "Default" / "Cookies", "c");
    test::ProcessGuard guard;  // ends the product
    ASSERT_TRUE(platform::start_detached("/bin/sleep", {"600"}, base.path()));
    ASSERT_TRUE(wait_until([&] { return !guard.marked().empty(); }));

    platform::start_cleanup(cleanup_plan(data, false, false, std::nullopt));
    EXPECT_TRUE(wait_until([&] { return !present(data); }));
}

TEST(CleanupRun, ItemsGoAboutTwoSecondsAfterTheProgramEnded) {
    test::StandIn machine;
    test::TempFolder base;
    const fs::path data = base.path() / "Temp" / "Vintrela-setup-webview";
    const fs::path folder = base.path() / "Program Files" / "Vintrela";
    test::write_text(data / "Default" / "Cookies", "c");
    test::write_text(folder / "uninstall.exe", "MZ");

    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        schedule_cleanup(data, true, false, folder);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    const auto ended = steady_clock::now();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(present(data));
    EXPECT_TRUE(present(folder / "uninstall.exe"));

    ASSERT_TRUE(wait_until([&] { return !present(data) && !present(folder); }));
    const double seconds = std::chrono::duration<double>(steady_clock::now() - ended).count();
    RecordProperty("seconds_after_exit", std::to_string(seconds));
    EXPECT_GE(seconds, 1.5);
}

}  // namespace
}  // namespace vintrela
