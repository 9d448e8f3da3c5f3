/*
 * Tests how programs are started and listed: run_hidden runs tasklist.exe, taskkill.exe or a host
 * program and returns its output or an IoError, while start_detached launches a program that the
 * test process never has to wait for. Helpers build the tasklist query, split CRLF output into
 * lines and start renamed copies of /bin/sleep, whose pids are then found by executable path with
 * test::processes_of. Processes started under one VINTRELA_MACHINE root must be neither listed nor
 * ended from another. Bare program names are looked up only in absolute PATH folders.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"

#include "platform/error.h"
#include "platform/process.h"
#include "support/process_guard.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using platform::HiddenCommand;
using platform::run_hidden;
using platform::start_detached;

// Filters by image name and asks for CSV rows with /nh, which drops the header line, so a match
// gives only data rows and no match gives only the INFO line.
HiddenCommand tasklist_for(const std::string& image) {
    return {"tasklist.exe", {"/fi", "imagename eq " + image, "/fo", "csv", "/nh"}};
}

// Splits on CRLF only, so a lone "\n" stays inside its line. A trailing CRLF adds no empty line.
// For example, "a\r\nb\r\n" gives "a" at 0..1, then at=3 gives "b", then at=6 equals the size and
// the loop stops. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        // With no CRLF left, end is size(), so at moves past the end and the loop ends.
        at = end + 2;
    }
    return lines;
}

// Starts a copy of /bin/sleep under the given name and waits for it to show up.
pid_t start_sleeper(const fs::path& exe) {
    test::copy_program("/bin/sleep", exe);
    // start_detached yields nullopt on success and returns no pid, so the new process is located
    // afterwards by the path it runs from.
    EXPECT_EQ(start_detached(exe, {"600"}, exe.parent_path()), std::nullopt);
    std::vector<pid_t> pids;
    // The assignment inside the predicate keeps the listing from the last poll, and that is the
    // pid returned.
    EXPECT_TRUE(test::wait_until([&] { return !(pids = test::processes_of(exe)).empty(); }));
    // -1 after a timeout lets the caller go on past the failed EXPECT instead of indexing an empty
    // vector.
    return pids.empty() ? -1 : pids.front();
}

TEST(Tasklist, ListsTheProcessesOfAnImageNameAsCsvRows) {
    test::StandIn machine;
    test::ProcessGuard guard;
    // Two copies with the same file name in different folders, which must both be listed as one
    // image name.
    const pid_t a = start_sleeper(machine.root() / "a" / "Vintrela.exe");
    const pid_t b = start_sleeper(machine.root() / "b" / "Vintrela.exe");
    // The image name is the executable's whole file name; the kernel's short name stops at 15.
    const pid_t c = start_sleeper(machine.root() / "c" / "AVeryLongImageName.exe");

    // The filter is spelt in another letter case than the file names, and it must still match both
    // copies but not the long-named one.
    auto out = run_hidden(tasklist_for("vintrela.EXE"));
    ASSERT_TRUE(out) << out.error().text;
    const auto lines = lines_of(*out);
    // Exactly two rows: one per Vintrela.exe copy, with no header because of /nh.
    ASSERT_EQ(lines.size(), 2u) << *out;
    // A row holds the image name as spelt on disk, the pid (captured), session "Console" number 1,
    // and memory with digits or commas followed by " K".
    const std::regex row("\"Vintrela\\.exe\",\"(\\d+)\",\"Console\",\"1\",\"[0-9,]+ K\"");
    std::vector<pid_t> listed;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        listed.push_back(std::stoi(m[1]));
    }
    // Rows must come in ascending pid order, so the expectation is sorted rather than in start
    // order.
    EXPECT_EQ(listed, (std::vector<pid_t>{std::min(a, b), std::max(a, b)}));

    // Switches and filter words in any letter case; without /nh there is a header.
    out =
        run_hidden({"tasklist.exe", {"/FI", "IMAGENAME EQ AVeryLongImageName.exe", "/FO", "CSV"}});
    ASSERT_TRUE(out) << out.error().text;
    // The header line plus the single row of the long-named process.
    ASSERT_EQ(lines_of(*out).size(), 2u) << *out;
    EXPECT_EQ(lines_of(*out)[0],
              "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"");
    // Only the name and pid are compared because the memory column changes from run to run.
    EXPECT_TRUE(
        lines_of(*out)[1].starts_with("\"AVeryLongImageName.exe\",\"" + std::to_string(c) + "\""));
}

TEST(Tasklist, NothingMatchingGivesTheInfoLine) {
    test::StandIn machine;
    // No match still counts as success: the value is the INFO line with its CRLF, not an error.
    EXPECT_EQ(run_hidden(tasklist_for("Vintrela.exe")),
              "INFO: No tasks are running which match the specified criteria.\r\n");
}

TEST(Tasklist, AMachineSeesOnlyItsOwnProcesses) {
    test::StandIn machine;
    test::ProcessGuard guard;
    // A product started on another stand-in machine (another root in its environment).
    machine.set_env("VINTRELA_MACHINE", (machine.root() / "other").string());
    const pid_t other = start_sleeper(machine.root() / "other" / "Vintrela.exe");
    machine.set_env("VINTRELA_MACHINE", machine.root().string());

    EXPECT_EQ(lines_of(run_hidden(tasklist_for("Vintrela.exe")).value()).front(),
              "INFO: No tasks are running which match the specified criteria.");
    // Ending by name with nothing of this machine's to end succeeds with empty output and must
    // leave the other root's process alone.
    EXPECT_EQ(run_hidden({"taskkill.exe", {"/f", "/t", "/im", "Vintrela.exe"}}), "");
    // Gives a kill that went to the wrong process time to land before liveness is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(test::alive(other));
}

TEST(Taskkill, EndsEveryProcessOfTheNameWithItsDescendants) {
    test::StandIn machine;
    test::ProcessGuard guard;
    const fs::path sh = machine.root() / "app" / "Vintrela.exe";
    // A copy of sh under the product's name whose script starts two background sleeps and waits,
    // giving a tree of one parent and two children.
    test::copy_program("/bin/sh", sh);
    ASSERT_EQ(start_detached(sh, {"-c", "sleep 600 & sleep 600 & wait"}, machine.root()),
              std::nullopt);
    std::vector<pid_t> shells;
    ASSERT_TRUE(test::wait_until([&] { return !(shells = test::processes_of(sh)).empty(); }));
    std::vector<pid_t> children;
    // Both children must exist before taskkill runs, otherwise /t could find fewer descendants and
    // the line count would differ.
    ASSERT_TRUE(
        test::wait_until([&] { return (children = test::children_of(shells[0])).size() == 2; }));
    // A different image name that must survive the kill.
    const pid_t bystander = start_sleeper(machine.root() / "other" / "Other.exe");

    // Program name and image name in other letter cases than on disk, to check case-insensitive
    // matching.
    auto out = run_hidden({"TASKKILL.EXE", {"/F", "/T", "/IM", "vintrela.exe"}});
    ASSERT_TRUE(out) << out.error().text;
    const auto lines = lines_of(*out);
    // Three SUCCESS lines, for the shell and its two children. Each child line also names the
    // shell's pid as its parent.
    EXPECT_EQ(lines.size(), 3u) << *out;
    for (pid_t child : children) {
        EXPECT_NE(
            out->find(fill(
                "SUCCESS: The process with PID {} (child process of PID {}) has been terminated.",
                {std::to_string(child), std::to_string(shells[0])})),
            std::string::npos)
            << *out;
    }
    // Termination is not awaited by taskkill's output, so liveness is polled.
    EXPECT_TRUE(test::wait_until([&] {
        return !test::alive(shells[0]) && !test::alive(children[0]) && !test::alive(children[1]);
    }));
    EXPECT_TRUE(test::alive(bystander));
}

TEST(SystemPrograms, ArgumentFormsTheyDoNotKnowFail) {
    // Forms outside those the programs accept: extra switches, table output, pid filters, a switch
    // without its value, taskkill by pid, and taskkill without /f.
    const std::vector<HiddenCommand> cases = {
        {"tasklist.exe", {"/svc"}},
        {"tasklist.exe", {"/fi", "imagename eq Vintrela.exe"}},  // the table form
        {"tasklist.exe", {"/fi", "pid eq 1", "/fo", "csv"}},
        {"tasklist.exe", {"/fo"}},
        {"taskkill.exe", {"/pid", "1", "/f"}},
        {"taskkill.exe", {"/t", "/im", "Vintrela.exe"}},  // without /f
        {"taskkill.exe", {"/f", "/im"}},
    };
    for (const HiddenCommand& cmd : cases) {
        auto out = run_hidden(cmd);
        // The streamed *out is evaluated only when the assertion fails, that is when out does hold
        // output.
        ASSERT_FALSE(out) << cmd.program << " " << cmd.args[0] << ": " << *out;
        EXPECT_TRUE(out.error().text.starts_with("ERROR: ")) << out.error().text;
    }
}

TEST(RunHidden, RunsAHostProgramWithNullInputAndNoErrorOutput) {
    // "sh" becomes $0, so "one arg" arrives whole as $1. The stderr line must not appear, and cat
    // reads null input, so it adds nothing and ends at once.
    auto out = run_hidden({"sh.exe", {"-c", "echo \"$1\"; echo lost >&2; cat", "sh", "one arg"}});
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(*out, "one arg\n");

    // Only the standard handles reach it, not the files we hold open.
    const int held = ::open("/dev/null", O_RDONLY);
    // $$ is the shell's own pid, so this lists the shell's descriptors, and the open /dev/null
    // must not be among them.
    out = run_hidden({"sh.exe", {"-c", "ls /proc/$$/fd"}});
    ::close(held);
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(*out, "0\n1\n2\n");

    // A program found nowhere reports ENOENT with not_found set.
    out = run_hidden({"no-such-program-vintrela.exe", {}});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, ENOENT);
    EXPECT_TRUE(out.error().not_found);
}

// A system program's bare name is looked up in the absolute folders of PATH only: an empty or a
// relative entry names the working folder, where anyone who can write there could plant it.
TEST(SystemPrograms, OnlyAbsoluteFoldersOfPathAreSearched) {
    test::StandIn machine;
    const fs::path work = machine.root() / "work";
    for (const fs::path& dir : {work, work / "rel"}) {
        // The same script is put in the working folder and in rel below it, so only empty or
        // relative PATH entries could reach it.
        test::write_text(dir / "vintrela-planted", "#!/bin/sh\necho planted\n");
        fs::permissions(dir / "vintrela-planted", fs::perms::owner_all);
    }
    struct Case {
        std::string path;
        bool found;
    };
    // Empty PATH, empty entries at the start, middle and end, ".", "rel" and "./rel" all resolve
    // to these folders through the working folder and must fail. Only absolute spellings of the
    // same folders may find the script.
    const Case cases[] = {
        {"", false},
        {":/usr/bin:/bin", false},
        {"/usr/bin::/bin", false},
        {"/usr/bin:/bin:", false},
        {".", false},
        {"rel:/usr/bin", false},
        {"./rel", false},
        {work.string(), true},
        {"/usr/bin:" + (work / "rel").string(), true},
    };
    // Changes the working folder for the loop and restores it in the destructor, even when an
    // ASSERT returns early.
    struct InFolder {
        fs::path before = fs::current_path();
        explicit InFolder(const fs::path& p) { fs::current_path(p); }
        ~InFolder() { fs::current_path(before); }
    } in_work(work);
    for (const Case& c : cases) {
        machine.set_env("PATH", c.path);
        // The command says vintrela-planted.exe while the file has no suffix, so the found cases
        // also require the .exe to be dropped in lookup. Both run_hidden and run_and_wait must
        // follow the same rule.
        auto out = run_hidden({"vintrela-planted.exe", {}});
        auto code = platform::run_and_wait("vintrela-planted.exe", {}, 0);
        if (c.found) {
            EXPECT_EQ(out.value_or("(failed)"), "planted\n") << "PATH=" << c.path;
            EXPECT_EQ(code.value_or(-1), 0) << "PATH=" << c.path;
        } else {
            ASSERT_FALSE(out) << "PATH=" << c.path << " ran " << *out;
            EXPECT_EQ(out.error().code, ENOENT) << "PATH=" << c.path;
            ASSERT_FALSE(code) << "PATH=" << c.path;
            EXPECT_EQ(code.error().code, ENOENT) << "PATH=" << c.path;
        }
    }
}

TEST(StartDetached, RunsInItsFolderWithItsArgumentsAndIsNotOurChild) {
    test::StandIn machine;
    test::ProcessGuard guard;
    const fs::path exe = machine.root() / "bin" / "Vintrela.exe";
    test::copy_program("/bin/sleep", exe);
    const fs::path work = machine.root() / "work";
    fs::create_directories(work);
    const int held = ::open("/dev/null", O_RDONLY);  // not for the program
    // Two equal arguments check that arguments stay separate and in order.
    ASSERT_EQ(start_detached(exe, {"300", "300"}, work), std::nullopt);
    ::close(held);
    std::vector<pid_t> pids;
    ASSERT_TRUE(test::wait_until([&] { return (pids = test::processes_of(exe)).size() == 1; }));
    const std::string proc = "/proc/" + std::to_string(pids[0]);
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), work);
    const std::string nul(1, '\0');
    // /proc cmdline is NUL-separated and ends with a NUL, and argv[0] is the full path given.
    EXPECT_EQ(test::read_text(proc + "/cmdline"), exe.string() + nul + "300" + nul + "300" + nul);
    // Nothing is left for us to reap: no child at all, running or zombie.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // A different session id means the program does not share our session.
    EXPECT_NE(::getsid(pids[0]), ::getsid(0));
    std::set<std::string> fds;
    for (const auto& [fd, target] : test::open_descriptors(pids[0])) fds.insert(fd);
    // Only the standard descriptors remain, so the held /dev/null was not inherited.
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
}

TEST(StartDetached, ARelativeProgramIsFoundFromOurFolderNotTheNewOne) {
    test::StandIn machine;
    test::ProcessGuard guard;
    test::copy_program("/bin/sleep", machine.root() / "bin" / "Vintrela.exe");
    fs::create_directories(machine.root() / "elsewhere");
    const fs::path before = fs::current_path();
    // A relative program path must resolve against the caller's folder at the time of the call.
    // The folder is restored right after the call, before any assertion can return early.
    fs::current_path(machine.root());
    auto err = start_detached("bin/Vintrela.exe", {"300"}, machine.root() / "elsewhere");
    fs::current_path(before);
    EXPECT_EQ(err, std::nullopt);
    EXPECT_TRUE(test::wait_until(
        [&] { return test::processes_of(machine.root() / "bin" / "Vintrela.exe").size() == 1; }));
}

TEST(StartDetached, ReportsWhyTheProgramCouldNotStart) {
    test::StandIn machine;
    test::ProcessGuard guard;
    const fs::path plain = machine.root() / "plain.exe";
    test::write_text(plain, "not a program");
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        fs::path exe;
        fs::path cwd;
        int code;
    };
    // A missing file gives ENOENT. A file without execute permission gives EACCES. An existing
    // program with a missing working folder also gives ENOENT. In each case the text must equal
    // os_error_text of that code.
    const Case cases[] = {
        {machine.root() / "missing.exe", machine.root(), ENOENT},
        {plain, machine.root(), EACCES},
        {"/bin/sleep", machine.root() / "no such folder", ENOENT},
    };
    for (const Case& c : cases) {
        auto err = start_detached(c.exe, {"1"}, c.cwd);
        ASSERT_TRUE(err) << c.exe;
        EXPECT_EQ(err->code, c.code) << c.exe;
        EXPECT_EQ(err->text, platform::os_error_text(c.code));
    }
    EXPECT_TRUE(guard.marked().empty());
}

}  // namespace
}  // namespace vintrela
