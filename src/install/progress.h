#pragma once
// Progress reports of the install and the uninstall.
#include <functional>
#include <string>

namespace vintrela {

struct Progress {
    std::string phase;  // "unpack", "files", "links", "registry", "remove", "data"
    double frac = 0.0;  // 0.0 to 1.0
    std::string file;   // the file being written or the item being removed; often empty
};

using ProgressSink = std::function<void(const Progress&)>;

// The sink of unattended runs: every report is dropped.
inline void ignore_progress(const Progress&) {}

// `sink` itself, or one that drops every report when `sink` is empty: an empty sink means that
// nobody listens.
inline const ProgressSink& or_ignore(const ProgressSink& sink) {
    static const ProgressSink ignore = ignore_progress;
    return sink ? sink : ignore;
}

}  // namespace vintrela
