// Unpacks the embedded payload into a folder and prints the time it took and the process's
// peak resident memory, for bench/unpack.sh.
//
//   vintrela_unpack_bench FOLDER
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "install/payload.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vintrela_unpack_bench FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::size_t reports = 0;
    const vintrela::ProgressSink sink = [&](const vintrela::Progress&) { ++reports; };

    const auto start = std::chrono::steady_clock::now();
    const auto unpacked = vintrela::unpack_payload(folder, sink);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!unpacked) {
        std::fprintf(stderr, "unpack failed: %s\n", unpacked.error().c_str());
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("unpack_seconds=%.3f reports=%zu peak_rss_mib=%.1f\n", took.count(), reports,
                static_cast<double>(ru.ru_maxrss) / 1024.0);
    return 0;
}
