/*
 * Gives each test a throwaway machine root and scratch folders, and puts the environment back
 * afterwards. StandIn unsets every variable in kMachineVars, points VINTRELA_MACHINE and TMPDIR
 * into its fresh root, and resets the platform's seamed faults. Every change goes through set_env,
 * which remembers a variable's value from before its first change so that the destructor can
 * restore them all. TempFolder is a plain scratch folder removed with its contents. write_text and
 * read_text move whole files as bytes.
 */
#include "support/stand_in.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/posix/host_seams.h"

namespace vintrela::test {
namespace fs = std::filesystem;

namespace {

fs::path make_temp_dir(const char* prefix) {
    // Tests may point TMPDIR at a folder that does not exist; their own scratch space must not
    // depend on it.
    std::error_code ec;
    // temp_directory_path consults TMPDIR, and the error_code form keeps a missing folder from
    // throwing. Either an error or a path that is not a folder falls back to /tmp.
    fs::path base = fs::temp_directory_path(ec);
    if (ec || !fs::is_directory(base)) base = "/tmp";
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards tmpl holds the new folder's
    // path.
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Every variable through which a test could reach outside its own machine.
const char* const kMachineVars[] = {"VINTRELA_MACHINE", "ProgramW6432",   "ProgramFiles",
                                    "ProgramData",      "PUBLIC",         "LOCALAPPDATA",
                                    "TMPDIR",           "VINTRELA_FAULTS"};

}  // namespace

StandIn::StandIn() : root_(make_temp_dir("vintrela-machine-")) {
    // Unsetting the list first saves every variable's outer value before any of them is set. A
    // later set_env of the same name keeps that first saved value.
    for (const char* name : kMachineVars) set_env(name, std::nullopt);
    set_env("VINTRELA_MACHINE", root_.string());
    // TMPDIR is set only after the Temp folder exists, so nothing that reads it meets a missing
    // folder.
    fs::create_directories(temp());
    set_env("TMPDIR", temp().string());
    // Clears the seamed faults so that none set by an earlier test carry into this one.
    platform::clear_faults();
    // Locked files are seamed faults here, which no pause can release.
    platform::set_retry_pauses_skipped(true);
}

StandIn::~StandIn() {
    platform::clear_faults();
    platform::set_retry_pauses_skipped(false);
    // saved_ holds each name's value from before its first change, so a variable changed several
    // times still ends with its outer value.
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::error_code ec;
    // Removal errors are swallowed so that the destructor cannot throw; a root that cannot be
    // removed stays where it is.
    fs::remove_all(root_, ec);
}

void StandIn::set_env(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a name saves its old value. A variable that was unset is saved as
    // nullopt, which the destructor turns back into unsetenv.
    if (!saved_.contains(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

TempFolder::TempFolder() : path_(make_temp_dir("vintrela-test-")) {}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_text(const fs::path& p, const std::string& content) {
    // A bare file name has no parent path and is written in the current folder.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream state is checked after the write, so both a failed open and a failed write throw.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_text(const fs::path& p) {
    // A file that does not open reads as an empty string; nothing is thrown.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace vintrela::test
