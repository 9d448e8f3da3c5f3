// One whole install of the embedded payload into a fresh stand-in machine, for bench/install.sh:
// prints the time it took and the process's peak resident memory.
//
//   vintrela_install_bench MACHINE_ROOT
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "install/install.h"
#include "install/paths.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vintrela_install_bench MACHINE_ROOT\n");
        return 2;
    }
    ::setenv("VINTRELA_MACHINE", argv[1], 1);
    for (const char* v : {"ProgramW6432", "ProgramFiles", "ProgramData", "PUBLIC", "LOCALAPPDATA"}) {
        ::unsetenv(v);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto folder = vintrela::program_files_dir() / "Vintrela";
    const auto installed = vintrela::install_product(folder, true, vintrela::ignore_progress);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!installed) {
        std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("install_seconds=%.3f peak_rss_mib=%.1f\n", took.count(),
                static_cast<double>(ru.ru_maxrss) / 1024.0);
    return 0;
}
