// One whole install of the embedded payload into a fresh stand-in machine, for bench/install.sh:
// prints the time it took and the process's peak resident memory.
//
//   vintrela_install_bench MACHINE_ROOT
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "install/install.h"
#include "install/paths.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vintrela_install_bench MACHINE_ROOT\n");
        return 2;
    }
    ::setenv("VINTRELA_MACHINE", argv[1], 1);
    for (const char* v :
         {"ProgramW6432", "ProgramFiles", "ProgramData", "PUBLIC", "LOCALAPPDATA"}) {
        ::unsetenv(v);
    }
    const auto start = std::chrono::steady_clock::now();
    // Where the time goes: the moment each phase first reports.
    std::string phases;
    std::string last;
    const vintrela::ProgressSink sink = [&](const vintrela::Progress& p) {
        const std::string key = p.phase + (p.frac == 1.0 ? "-done" : "");
        if (key == last) return;
        last = key;
        const std::chrono::duration<double> at = std::chrono::steady_clock::now() - start;
        phases += " " + key + "@" + std::to_string(at.count()).substr(0, 5);
    };
    const auto folder = vintrela::program_files_dir() / "Vintrela";
    const auto installed = vintrela::install_product(folder, true, sink);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!installed) {
        std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::fprintf(stderr, "phases:%s\n", phases.c_str());
    std::printf("install_seconds=%.3f peak_rss_mib=%.1f\n", took.count(),
                static_cast<double>(ru.ru_maxrss) / 1024.0);
    return 0;
}
