/*
 * Tests the product's process control. product_running looks for Vintrela.exe rows in tasklist
 * output. stop_product runs tasklist, then taskkill, then up to 20 checks each followed by a 150
 * ms pause, and a final 300 ms pause. launch_product starts the installed program without waiting
 * for it. Sleep and command running are injected: Pauses records and really sleeps, Calls records
 * program names and forwards to run_hidden, and fake runners return fixed text to test parsing and
 * the schedule without processes. Real processes are Vintrela.exe copies of /bin/sleep or /bin/sh
 * started under a StandIn machine with a ProcessGuard.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "install/process_control.h"

#include "base/text.h"
#include "platform/error.h"
#include "support/process_guard.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Records the pauses of stop_product and really makes them, so that the product has the time
// to go that the schedule gives it.
struct Pauses {
    std::vector<long> ms;
    std::function<void(milliseconds)> sleep() {
        return [this](milliseconds d) {
            // Records before sleeping so the pause is noted even if the sleep is long.
            ms.push_back(static_cast<long>(d.count()));
            std::this_thread::sleep_for(d);
        };
    }
};

// Runs the real system programs and notes which ones were asked for.
struct Calls {
    std::vector<std::string> programs;
    HiddenRunner runner() {
        // Only the program name is recorded; the arguments are checked elsewhere.
        return [this](const platform::HiddenCommand& cmd) {
            programs.push_back(cmd.program);
            return platform::run_hidden(cmd);
        };
    }
};

// The schedule of a product that went: some 150 ms rounds (fewer than 20), then 300 ms.
void expect_went_on_schedule(const Pauses& pauses, const Calls& calls) {
    // Example: a product gone at the third check gives pauses {150, 150, 300}, so rounds is 2, and
    // the programs are tasklist, taskkill, then three tasklist calls.
    ASSERT_FALSE(pauses.ms.empty());
    EXPECT_EQ(pauses.ms.back(), 300);
    const std::size_t rounds = pauses.ms.size() - 1;
    EXPECT_LT(rounds, 20u);
    for (std::size_t i = 0; i < rounds; ++i) EXPECT_EQ(pauses.ms[i], 150);
    std::vector<std::string> expected = {"tasklist.exe", "taskkill.exe"};
    // One more check than 150 ms pauses, because the check that finds nothing is not followed by
    // one.
    expected.insert(expected.end(), rounds + 1, "tasklist.exe");
    EXPECT_EQ(calls.programs, expected);
}

// The product stand-in: a copy of /bin/sleep named Vintrela.exe, running "Vintrela.exe 600".
pid_t start_product(const fs::path& folder) {
    const fs::path exe = folder / "Vintrela.exe";
    test::copy_program("/bin/sleep", exe);
    EXPECT_TRUE(platform::start_detached(exe, {"600"}, folder));
    std::vector<pid_t> pids;
    EXPECT_TRUE(test::wait_until([&] { return !(pids = test::processes_of(exe)).empty(); }));
    return pids.empty() ? -1 : pids.front();
}

TEST(ProcessControl, HiddenCommandHasNoWindowAndNoArguments) {
    const platform::HiddenCommand cmd = hidden_command("tasklist.exe");
    EXPECT_EQ(cmd.program, "tasklist.exe");
    EXPECT_TRUE(cmd.args.empty());
    // The raw flag value is pinned as a literal, so a change to it shows here.
    EXPECT_EQ(cmd.creation_flags, 0x08000000u);
}

TEST(ProcessControl, ProductRunningReadsTasklistsOutput) {
    // Matching is by the quoted image name in any letter case, even inside bytes that are not
    // valid text. A quoted shorter name, the INFO line and empty output all mean not running.
    const std::pair<std::string, bool> cases[] = {
        {"\"Vintrela.exe\",\"1234\",\"Console\",\"1\",\"12,345 K\"\r\n", true},
        {"\xff\xfe\"VINTRELA.EXE\",\"1\"\xc3", true},  // damaged text around the name
        {"INFO: No tasks are running which match the specified criteria.\r\n", false},
        {"\"Vintrela.ex\",\"1\"", false},
        {"", false},
    };
    // Every case must make exactly one call, with the fixed filter arguments and the no-window
    // flag.
    for (const auto& [output, running] : cases) {
        std::vector<platform::HiddenCommand> seen;
        auto run = [&](const platform::HiddenCommand& cmd)
            -> std::expected<std::string, platform::IoError> {
            seen.push_back(cmd);
            return output;
        };
        EXPECT_EQ(product_running(run), running) << output;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].program, "tasklist.exe");
        EXPECT_EQ(seen[0].args, (std::vector<std::string>{"/fi", "imagename eq Vintrela.exe", "/fo",
                                                          "csv", "/nh"}));
        EXPECT_EQ(seen[0].creation_flags, platform::CREATE_NO_WINDOW_FLAG);
    }
}

TEST(ProcessControl, NotRunningMeansOneTasklistAndNoPause) {
    test::StandIn machine;
    Pauses pauses;
    Calls calls;
    // With no runner given, the real listing is consulted.
    EXPECT_FALSE(product_running());
    stop_product(pauses.sleep(), calls.runner());
    EXPECT_TRUE(pauses.ms.empty());
    // When nothing is running, there is no taskkill and no pause after the single check.
    EXPECT_EQ(calls.programs, std::vector<std::string>{"tasklist.exe"});
}

TEST(ProcessControl, WithoutTasklistTheProductCountsAsNotRunning) {
    Pauses pauses;
    int runs = 0;
    auto missing =
        [&](const platform::HiddenCommand&) -> std::expected<std::string, platform::IoError> {
        ++runs;
        return std::unexpected(platform::os_error(ENOENT));
    };
    // A runner failure counts as not running, so stop_product makes one call and stops. That makes
    // two runs in total.
    EXPECT_FALSE(product_running(missing));
    stop_product(pauses.sleep(), missing);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(pauses.ms.empty());
}

TEST(ProcessControl, AProductThatCannotBeEndedGetsTwentyRoundsAndThePause) {
    std::vector<long> pauses;
    std::vector<std::string> programs;
    auto stubborn =
        [&](const platform::HiddenCommand& cmd) -> std::expected<std::string, platform::IoError> {
        programs.push_back(cmd.program);
        if (cmd.program == "taskkill.exe") {
            // /t takes descendants along, and /f is required, as the rejected forms in the
            // platform tests show.
            EXPECT_EQ(cmd.args, (std::vector<std::string>{"/f", "/t", "/im", "Vintrela.exe"}));
            return std::unexpected(platform::IoError{0, "ERROR: Access is denied.", false});
        }
        return "\"Vintrela.exe\",\"1234\",\"Console\",\"1\",\"1,000 K\"\r\n";
    };
    // Records without sleeping, so the full schedule of 21 pauses costs no time.
    stop_product([&](milliseconds d) { pauses.push_back(static_cast<long>(d.count())); }, stubborn);
    std::vector<long> expected(20, 150);
    expected.push_back(300);
    // A taskkill error does not cut the schedule short: 20 checks, each followed by 150 ms, then
    // 300 ms.
    EXPECT_EQ(pauses, expected);
    std::vector<std::string> expected_programs = {"tasklist.exe", "taskkill.exe"};
    expected_programs.insert(expected_programs.end(), 20, "tasklist.exe");
    EXPECT_EQ(programs, expected_programs);
}

TEST(ProcessControl, StopEndsTheProductWithItsChildren) {
    test::StandIn machine;
    test::ProcessGuard guard;
    const fs::path folder = machine.root() / "Program Files" / "Vintrela";
    const fs::path exe = folder / "Vintrela.exe";
    test::copy_program("/bin/sh", exe);
    ASSERT_TRUE(platform::start_detached(exe, {"-c", "sleep 600 & sleep 600 & wait"}, folder));
    std::vector<pid_t> shells;
    ASSERT_TRUE(test::wait_until([&] { return !(shells = test::processes_of(exe)).empty(); }));
    std::vector<pid_t> children;
    ASSERT_TRUE(
        test::wait_until([&] { return (children = test::children_of(shells[0])).size() == 2; }));
    // The real listing must see the shell before stop_product runs.
    ASSERT_TRUE(product_running());

    Pauses pauses;
    Calls calls;
    stop_product(pauses.sleep(), calls.runner());

    expect_went_on_schedule(pauses, calls);
    EXPECT_FALSE(product_running());
    EXPECT_FALSE(test::alive(shells[0]));
    for (pid_t child : children) EXPECT_FALSE(test::alive(child)) << child;
    EXPECT_TRUE(guard.marked().empty());
}

TEST(ProcessControl, TwoInstancesBothCountAndBothEnd) {
    test::StandIn machine;
    test::ProcessGuard guard;
    const pid_t first = start_product(machine.root() / "one");
    const pid_t second = start_product(machine.root() / "two");

    // Both instances appear in one listing, each under its quoted pid.
    auto listing = platform::run_hidden(
        {"tasklist.exe", {"/fi", "imagename eq Vintrela.exe", "/fo", "csv", "/nh"}});
    ASSERT_TRUE(listing);
    EXPECT_NE(listing->find(fill("\"{}\"", {std::to_string(first)})), std::string::npos)
        << *listing;
    EXPECT_NE(listing->find(fill("\"{}\"", {std::to_string(second)})), std::string::npos)
        << *listing;

    // With one of them gone the other still counts.
    ::kill(first, SIGKILL);
    ASSERT_TRUE(test::wait_until([&] { return !test::alive(first); }));
    EXPECT_TRUE(product_running());

    // taskkill ends every instance there is.
    const pid_t third = start_product(machine.root() / "three");
    Pauses pauses;
    Calls calls;
    stop_product(pauses.sleep(), calls.runner());
    expect_went_on_schedule(pauses, calls);
    EXPECT_FALSE(test::alive(second));
    EXPECT_FALSE(test::alive(third));
    EXPECT_FALSE(product_running());
}

TEST(ProcessControl, LaunchWithoutTheProductGivesTheSystemsText) {
    test::StandIn machine;
    // The expected text is the fixed prefix, then the system's text for ENOENT with its number.
    EXPECT_EQ(launch_product(machine.root() / "empty"),
              std::unexpected(std::string(
                  "Не удалось запустить Vintrela: No such file or directory (os error 2)")));
}

TEST(ProcessControl, LaunchReturnsWhileTheProductRunsInItsFolder) {
    test::StandIn machine;
    test::ProcessGuard guard;
    // "Vintrela.exe" in the install folder is a script run by a copy of sh that is itself
    // named Vintrela.exe, so the product runs without arguments and has the product's image.
    const fs::path runner = machine.root() / "runner" / "Vintrela.exe";
    test::copy_program("/bin/sh", runner);
    const fs::path folder = machine.root() / "Program Files" / "Vintrela";
    // The shebang names the copy of sh called Vintrela.exe, so the running process has the
    // product's image and its only script line sleeps.
    test::write_text(folder / "Vintrela.exe", "#!" + runner.string() + "\nsleep 600\n");
    fs::permissions(folder / "Vintrela.exe", fs::perms::owner_all);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(launch_product(folder));
    // Not waiting for the product, which sleeps for ten minutes (room left for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));

    std::vector<pid_t> pids;
    ASSERT_TRUE(test::wait_until([&] { return !(pids = test::processes_of(runner)).empty(); }));
    // The product must run with the install folder as its working folder.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pids[0]) + "/cwd"), folder);
    EXPECT_TRUE(product_running());
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(test::alive(pids[0]));  // it keeps running on its own

    stop_product();
    // Checked without polling, so stop_product must not return before the product is gone.
    EXPECT_FALSE(test::alive(pids[0]));
}

TEST(ProcessControl, TheProductIsFoundWhateverSpellingOfTheMachineRootItStartedWith) {
    // The product may have been started with the same machine written otherwise: a trailing
    // "/", or a link to the root. It is the same machine, and its product is found and ended.
    struct Case {
        const char* name;
        std::function<std::string(const fs::path& root)> spelling;
    } const cases[] = {
        {"trailing slash", [](const fs::path& root) { return root.string() + "/"; }},
        {"doubled separators", [](const fs::path& root) { return root.string() + "//."; }},
        {"linked root",
         [](const fs::path& root) {
             const fs::path link = root.string() + "-link";
             fs::create_directory_symlink(root, link);
             return link.string();
         }},
    };
    for (const auto& c : cases) {
        test::StandIn machine;
        test::ProcessGuard guard;
        const std::string spelt = c.spelling(machine.root());
        // The product is started while VINTRELA_MACHINE holds the alternate spelling, then the
        // plain root is restored before it is looked up and stopped.
        machine.set_env("VINTRELA_MACHINE", spelt);
        const pid_t product = start_product(machine.root() / "Program Files");
        machine.set_env("VINTRELA_MACHINE", machine.root().string());
        ASSERT_GT(product, 0) << c.name;
        EXPECT_TRUE(product_running()) << c.name;
        stop_product();
        EXPECT_TRUE(test::wait_until([&] { return !test::alive(product); })) << c.name;
        std::error_code ec;
        // Removed with an error_code, so the cases that made no link do not throw.
        fs::remove(machine.root().string() + "-link", ec);
    }
}

}  // namespace
}  // namespace vintrela
